// The left column: new message, folders, accounts and the sync state.
import { createSignal, For, onCleanup, Show, type Component, type JSX } from "solid-js";
import PenLine from "lucide-solid/icons/pen-line";
import Inbox from "lucide-solid/icons/inbox";
import Star from "lucide-solid/icons/star";
import Send from "lucide-solid/icons/send";
import FileText from "lucide-solid/icons/file-text";
import Archive from "lucide-solid/icons/archive";
import Trash2 from "lucide-solid/icons/trash";
import Tag from "lucide-solid/icons/tag";
import MailWarning from "lucide-solid/icons/mail-exclamation-point";
import Folder from "lucide-solid/icons/folder";
import Plus from "lucide-solid/icons/plus";
import ChevronRight from "lucide-solid/icons/chevron-right";
import WifiOff from "lucide-solid/icons/wifi-off";
import RefreshCw from "lucide-solid/icons/refresh-cw";
import Settings from "lucide-solid/icons/settings";
import type { Folder as FolderRecord } from "../../api/types";
import { activeAccount, appActions, appStore } from "../../store";
import { formatCount, formatSyncedAgo, modifierKeyLabel } from "../../lib/format";
import { Avatar } from "../Avatar";
import { folderDepth, mailRows, type MailRowKey } from "./listModel";
import { folderRows } from "./sidebarModel";

const SYNC_AGE_TICK_MS = 30_000;

const MAIL_ICONS: Record<MailRowKey, Component<{ size?: number; "stroke-width"?: number }>> = {
  inbox: Inbox,
  starred: Star,
  sent: Send,
  drafts: FileText,
  archive: Archive,
  trash: Trash2,
};

function folderIcon(kind: string): Component<{ size?: number; "stroke-width"?: number }> {
  switch (kind) {
    case "inbox":
      return Inbox;
    case "sent":
      return Send;
    case "drafts":
      return FileText;
    case "archive":
    case "all":
      return Archive;
    case "trash":
      return Trash2;
    case "junk":
      return MailWarning;
    default:
      return Folder;
  }
}

export const NavRow: Component<{
  icon: JSX.Element;
  label: string;
  unread?: number;
  active: boolean;
  onClick: () => void;
  /** Folder rows add their class and their indentation. */
  class?: string;
  indent?: number;
}> = (props) => (
  <button
    type="button"
    class={props.class ? `nav-row ${props.class}` : "nav-row"}
    classList={{ "is-active": props.active }}
    aria-current={props.active ? "page" : undefined}
    style={props.indent != null ? { "padding-left": `${props.indent}px` } : undefined}
    onClick={() => props.onClick()}
  >
    <span class="nav-icon">{props.icon}</span>
    <span class="nav-label">{props.label}</span>
    <Show when={(props.unread ?? 0) > 0}>
      <span class="nav-count">{formatCount(props.unread!)}</span>
    </Show>
  </button>
);

const isFolderActive = (folder: FolderRecord) => !appStore.smartView && appStore.folder === folder.path;

/** An account's first sync is still to name its folders (a new account has none cached). */
const foldersPending = () =>
  appStore.folders.length === 0 && (appStore.syncing || appStore.loadingMessages) && !appStore.syncError;

const PENDING_ROW_WIDTHS = [46, 54, 38, 44, 50, 40];

/** Stands for the MAIL rows until they are known, so the list never shows half of them. */
const MailRowsPending: Component = () => (
  <div class="nav-skeleton" aria-hidden="true">
    <For each={PENDING_ROW_WIDTHS}>
      {(width) => (
        <span class="nav-skeleton-row">
          <span class="nav-skeleton-icon" />
          <span class="nav-skeleton-line" style={{ width: `${width}%` }} />
        </span>
      )}
    </For>
  </div>
);

const SyncRow: Component = () => {
  // Re-reads the age of the last sync every half minute.
  const [tick, setTick] = createSignal(0);
  const timer = setInterval(() => setTick((n) => n + 1), SYNC_AGE_TICK_MS);
  onCleanup(() => clearInterval(timer));
  const offline = () => appStore.syncError != null;
  return (
    <button
      type="button"
      class="sync-row"
      classList={{ "has-error": offline() }}
      data-tooltip={appStore.syncError ?? "Sync this folder"}
      onClick={() => void appActions.refreshCurrent({ manual: true })}
    >
      {offline() ? <WifiOff size={14.5} /> : <RefreshCw size={14.5} class={appStore.syncing ? "is-spinning" : undefined} />}
      <span class="sync-copy">
        <span>{offline() ? "Offline" : appStore.syncing ? "Syncing" : "Up to date"}</span>
        <small>{offline() ? "Tap to retry" : (tick(), formatSyncedAgo(appStore.lastSync))}</small>
      </span>
      <span class="sync-pulse" classList={{ "is-syncing": appStore.syncing, "is-offline": offline() }} />
    </button>
  );
};

export const Sidebar: Component = () => {
  const rows = () => mailRows(appStore.folders);
  const others = () => folderRows(appStore.folders);
  return (
    <aside class="sidebar">
      <div class="sidebar-head">
        <button type="button" class="compose-button" onClick={() => appActions.openComposer("new")}>
          <span class="compose-icon">
            <PenLine size={17} stroke-width={2} />
          </span>
          <span class="compose-label">New message</span>
          <kbd>{modifierKeyLabel() === "⌘" ? "⌘N" : "C"}</kbd>
        </button>
      </div>
      <nav class="primary-nav" aria-label="Mail folders" aria-busy={foldersPending()}>
        <p class="sidebar-section-label">MAIL</p>
        <Show when={!foldersPending()} fallback={<MailRowsPending />}>
          <For each={rows()}>
            {(row) => {
              const Icon = MAIL_ICONS[row.key];
              return (
                <NavRow
                  icon={<Icon size={16.5} stroke-width={1.8} />}
                  label={row.label}
                  unread={row.unread}
                  active={row.folder ? isFolderActive(row.folder) : appStore.smartView === "starred"}
                  onClick={() => void (row.folder ? appActions.selectFolder(row.folder.path) : appActions.selectStarred())}
                />
              );
            }}
          </For>
        </Show>
      </nav>
      <div class="sidebar-scroll">
        <Show when={others().length > 0}>
          <p class="sidebar-section-label folder-label">
            <Tag size={12} /> FOLDERS
          </p>
          <For each={others()}>
            {(folder) => {
              const Icon = folderIcon(folder.kind);
              return (
                <NavRow
                  class="folder-row"
                  indent={12 + 10 * folderDepth(folder)}
                  icon={<Icon size={16.5} stroke-width={1.8} />}
                  label={folder.name}
                  unread={folder.unread}
                  active={isFolderActive(folder)}
                  onClick={() => void appActions.selectFolder(folder.path)}
                />
              );
            }}
          </For>
        </Show>
      </div>
      <section class="accounts-block" aria-label="Accounts">
          <p class="sidebar-section-label">
            ACCOUNTS
            <button
              type="button"
              class="section-add"
              aria-label="Add account"
              data-tooltip="Add account"
              onClick={() => appActions.openAccountWizard("add")}
            >
              <Plus size={13} stroke-width={2} />
            </button>
          </p>
          <div class="account-list">
            <For each={appStore.accounts}>
              {(account) => (
                <button
                  type="button"
                  class="account-row"
                  classList={{ "is-active": account.id === appStore.activeAccountId }}
                  aria-current={account.id === appStore.activeAccountId ? "true" : undefined}
                  data-tooltip={`${account.displayName} · ${account.email}`}
                  onClick={() => void appActions.selectAccount(account.id)}
                >
                  <span class="account-dot" style={{ background: account.color }} />
                  <span class="account-copy">
                    <span class="account-name">{account.displayName}</span>
                    <span class="account-email">{account.email}</span>
                  </span>
                  <ChevronRight size={13} class="account-chevron" />
                </button>
              )}
            </For>
          </div>
      </section>
      <div class="sidebar-footer">
        <SyncRow />
        <button
          type="button"
          class="footer-icon-button"
          aria-label="Settings"
          data-tooltip="Settings"
          onClick={() => appActions.openSettings("accounts")}
        >
          <Settings size={17} />
        </button>
        <Show when={activeAccount()}>
          {(account) => (
            <button
              type="button"
              class="me-button"
              aria-label="Account settings"
              data-tooltip="Your account"
              onClick={() => appActions.openSettings("accounts")}
            >
              <Avatar name={account().displayName} email={account().email} size={27} square />
            </button>
          )}
        </Show>
      </div>
    </aside>
  );
};
