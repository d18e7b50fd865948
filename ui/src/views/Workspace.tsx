// An interim workspace until the full sidebar, list and reader arrive: it shows
// what the store has loaded, as plain text only (mail is never markup here).
import { For, Show, type Component } from "solid-js";
import { activeAccount, appActions, appStore, currentFolder, visibleMessages } from "../store";
import { formatCount, formatListTime, formatSyncedAgo, senderName } from "../lib/format";
import { Avatar } from "./Avatar";

const THEMES = [
  ["light", "Light"],
  ["dark", "Dark"],
  ["system", "System"],
] as const;
const DENSITIES = [
  ["comfortable", "Comfortable"],
  ["compact", "Compact"],
] as const;

const Sidebar: Component = () => (
  <aside class="sidebar">
    <div class="sidebar-head">
      <button type="button" class="compose-button" onClick={() => appActions.openComposer("reply")}>
        <span class="compose-label">Reply</span>
      </button>
    </div>
    <nav class="primary-nav sidebar-scroll" aria-label="Mail folders">
      <p class="sidebar-section-label">MAIL</p>
      <button
        type="button"
        classList={{ "nav-row": true, "is-active": appStore.smartView === "starred" }}
        onClick={() => void appActions.selectStarred()}
      >
        <span class="nav-label">Starred</span>
      </button>
      <For each={appStore.folders}>
        {(folder) => (
          <button
            type="button"
            classList={{ "nav-row": true, "is-active": !appStore.smartView && appStore.folder === folder.path }}
            onClick={() => void appActions.selectFolder(folder.path)}
          >
            <span class="nav-label">{folder.name}</span>
            <Show when={folder.unread > 0}>
              <span class="nav-count">{formatCount(folder.unread)}</span>
            </Show>
          </button>
        )}
      </For>
    </nav>
    <div class="accounts-block">
      <p class="sidebar-section-label">ACCOUNTS</p>
      <div class="account-row is-active">
        <span class="account-dot" style={{ background: activeAccount()?.color }} />
        <span class="account-copy">
          <span class="account-name">{activeAccount()?.displayName}</span>
          <span class="account-email">{activeAccount()?.email}</span>
        </span>
      </div>
      <p class="about-meta">Desktop build · {appStore.platform || "unknown platform"}</p>
    </div>
    <div class="sidebar-footer">
      <button
        type="button"
        classList={{ "sync-row": true, "has-error": appStore.syncError != null }}
        data-tooltip={appStore.syncError ?? "Sync this folder"}
        onClick={() => void appActions.refreshCurrent({ manual: true })}
      >
        <span class="sync-copy">
          <span>{appStore.syncError ? "Offline" : appStore.syncing ? "Syncing" : "Up to date"}</span>
          <small>{appStore.syncError ? "Tap to retry" : formatSyncedAgo(appStore.lastSync)}</small>
        </span>
        <span classList={{ "sync-pulse": true, "is-syncing": appStore.syncing, "is-offline": appStore.syncError != null }} />
      </button>
    </div>
    <div class="appearance-strip" role="group" aria-label="Appearance">
      <For each={THEMES}>
        {([value, label]) => (
          <button
            type="button"
            classList={{ "interval-button": true, "is-active": appStore.settings.theme === value }}
            aria-label={`${label} theme`}
            onClick={() => appActions.patchSettings({ theme: value })}
          >
            {label}
          </button>
        )}
      </For>
      <For each={DENSITIES}>
        {([value, label]) => (
          <button
            type="button"
            classList={{ "interval-button": true, "is-active": appStore.settings.density === value }}
            aria-label={`${label} density`}
            onClick={() => appActions.patchSettings({ density: value })}
          >
            {label}
          </button>
        )}
      </For>
    </div>
  </aside>
);

const MessageList: Component = () => (
  <section class="message-list" aria-label="Message list">
    <header class="list-header">
      <div class="list-title-row">
        <div class="list-title-copy">
          <h1>{appStore.smartView === "starred" ? "Starred" : (currentFolder()?.name ?? "Inbox")}</h1>
          <p>{formatCount(appStore.messages.length)} messages</p>
        </div>
      </div>
    </header>
    <div class="message-scroll">
      <For each={visibleMessages()}>
        {(message) => (
          <article
            tabIndex={0}
            classList={{
              "message-row": true,
              "is-selected": appStore.selectedUid === message.uid,
              "is-unread": !message.isRead,
            }}
            aria-label={`${senderName(message)}: ${message.subject}`}
            onClick={() => void appActions.openMessage(message)}
          >
            <span class="message-unread-dot" aria-hidden="true" />
            <Avatar name={message.fromName} email={message.fromEmail} size={37} class="message-avatar" />
            <div class="message-copy">
              <div class="message-topline">
                <span class="message-sender">{senderName(message)}</span>
                <span class="message-time">{formatListTime(message.date)}</span>
              </div>
              <div class="message-subject">{message.subject || "(No subject)"}</div>
              <div class="message-preview-row">
                <span class="message-preview">{message.preview || "No preview available"}</span>
              </div>
            </div>
          </article>
        )}
      </For>
    </div>
  </section>
);

const Reader: Component = () => (
  <section class="reader" aria-label="Message reader">
    <Show
      when={appStore.activeMessage}
      fallback={
        <div class="reader-empty">
          <p class="eyebrow">A CALMER INBOX</p>
          <h2>Nothing is asking for you right now.</h2>
        </div>
      }
    >
      {(message) => (
        <div class="reader-scroll">
          <article class="reader-inner">
            <h1 class="reader-subject">{message().subject || "(No subject)"}</h1>
            <div class="sender-block">
              <span class="sender-name">{senderName(message())}</span>
              <span class="sender-email">&lt;{message().fromEmail}&gt;</span>
            </div>
            <p class="reader-body">{message().text ?? message().preview}</p>
          </article>
        </div>
      )}
    </Show>
  </section>
);

export const Workspace: Component = () => (
  <div class="workspace">
    <Sidebar />
    <MessageList />
    <Reader />
  </div>
);
