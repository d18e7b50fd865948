// The middle column: the view's title and counts, search, filters and the
// messages grouped by day, with the loading, empty and older-mail states.
import { createMemo, For, Show, type Component } from "solid-js";
import RefreshCw from "lucide-solid/icons/refresh-cw";
import Search from "lucide-solid/icons/search";
import SearchX from "lucide-solid/icons/search-x";
import X from "lucide-solid/icons/x";
import WifiOff from "lucide-solid/icons/wifi-off";
import Star from "lucide-solid/icons/star";
import Inbox from "lucide-solid/icons/inbox";
import Mail from "lucide-solid/icons/mail";
import Paperclip from "lucide-solid/icons/paperclip";
import type { MessageSummary } from "../../api/types";
import type { ListFilter } from "../../store/state";
import { appActions, appStore, currentFolder, visibleMessages } from "../../store";
import { formatCount, formatListTime, groupByDay } from "../../lib/format";
import { Avatar } from "../Avatar";
import { emptyState, filterCounts, isOutgoingKind, rowPerson, starredSubtitle, type EmptyIcon } from "./listModel";

export const SEARCH_FIELD_ID = "message-search";
const END_NOTE_MIN = 100;

export const FilterChip: Component<{ label: string; count: number; active: boolean; onClick: () => void }> = (props) => (
  <button type="button" class="filter-chip" classList={{ "is-active": props.active }} onClick={() => props.onClick()}>
    {props.label}
    <Show when={props.count > 0}>
      <span>{formatCount(props.count)}</span>
    </Show>
  </button>
);

export const MessageRow: Component<{ message: MessageSummary }> = (props) => {
  const outgoing = () => isOutgoingKind(appStore.folders.find((f) => f.path === props.message.folder)?.kind);
  const person = () => rowPerson(props.message, outgoing());
  // The same UID can exist in two folders; only the open message's folder counts.
  const selected = () =>
    appStore.selectedUid === props.message.uid &&
    (!appStore.activeMessage || appStore.activeMessage.folder === props.message.folder);
  const open = () => void appActions.openMessage(props.message);
  return (
    <article
      tabIndex={0}
      class="message-row"
      classList={{ "is-selected": selected(), "is-unread": !props.message.isRead }}
      aria-label={`${person().name}: ${props.message.subject}`}
      onClick={open}
      onKeyDown={(event) => {
        if (event.target !== event.currentTarget || (event.key !== "Enter" && event.key !== " ")) return;
        event.preventDefault();
        open();
      }}
    >
      <span class="message-unread-dot" aria-hidden="true" />
      <Avatar name={person().name} email={person().email} size={37} class="message-avatar" />
      <div class="message-copy">
        <div class="message-topline">
          <span class="message-sender">
            <Show when={outgoing()}>
              <span class="message-direction">To: </span>
            </Show>
            {person().name}
          </span>
          <span class="message-time">{formatListTime(props.message.date)}</span>
        </div>
        <div class="message-subject">{props.message.subject || "(No subject)"}</div>
        <div class="message-preview-row">
          <span class="message-preview">{props.message.preview || "No preview available"}</span>
          <span class="message-signals">
            <Show when={props.message.hasAttachments}>
              <Paperclip size={12} stroke-width={1.9} aria-label="Has attachments" />
            </Show>
            <button
              type="button"
              class="row-star"
              classList={{ "is-starred": props.message.isStarred }}
              aria-label={props.message.isStarred ? "Unstar message" : "Star message"}
              data-tooltip={props.message.isStarred ? "Unstar" : "Star"}
              onClick={(event) => {
                event.stopPropagation();
                void appActions.toggleStar(props.message);
              }}
            >
              <Star size={13} stroke-width={1.9} fill={props.message.isStarred ? "currentColor" : "none"} />
            </button>
          </span>
        </div>
      </div>
    </article>
  );
};

export const MessageListSkeleton: Component = () => (
  <div class="skeleton-list" aria-hidden="true">
    <For each={[0, 1, 2, 3, 4, 5, 6]}>
      {(n) => (
        <div class="skeleton-row" data-row={n}>
          <span class="skeleton-avatar shimmer" />
          <div class="skeleton-lines">
            <span class="skeleton-line shimmer" style={{ width: `${44 + (n % 3) * 12}%` }} />
            <span class="skeleton-line skeleton-line-strong shimmer" style={{ width: `${64 + (n % 4) * 8}%` }} />
            <span class="skeleton-line shimmer" style={{ width: `${72 + (n % 2) * 14}%` }} />
          </div>
        </div>
      )}
    </For>
  </div>
);

const EMPTY_ICONS: Record<EmptyIcon, Component<{ size?: number; "stroke-width"?: number }>> = {
  "no-match": SearchX,
  star: Star,
  tray: Inbox,
  envelope: Mail,
};

const FILTERS: [string, ListFilter, keyof ReturnType<typeof filterCounts>][] = [
  ["All", "all", "all"],
  ["Unread", "unread", "unread"],
  ["Starred", "starred", "starred"],
  ["Files", "attachments", "attachments"],
];

export const MessageList: Component = () => {
  let searchInput: HTMLInputElement | undefined;
  const starredView = () => appStore.smartView === "starred";
  // Each computed once per change of what it reads, not per row.
  const groups = createMemo(() => groupByDay(visibleMessages()));
  const counts = createMemo(() => filterCounts(appStore.messages));
  const folderUnread = () => currentFolder()?.unread ?? 0;
  const folderTotal = () => currentFolder()?.total ?? 0;
  const unfiltered = () => !appStore.search && appStore.filter === "all";
  const loading = () => appStore.syncError == null && (appStore.loadingMessages || (appStore.syncing && appStore.messages.length === 0));
  const showOlder = () =>
    unfiltered() && !starredView() && folderTotal() > appStore.messages.length && !appStore.olderExhausted;
  const empty = () =>
    emptyState({ search: appStore.search, filter: appStore.filter, starred: starredView(), folderKind: currentFolder()?.kind });

  return (
    <section class="message-list" aria-label="Message list">
      <header class="list-header">
        <div class="list-title-row">
          <div class="list-title-copy">
            <h1>{starredView() ? "Starred" : (currentFolder()?.name ?? "Inbox")}</h1>
            <p>
              <Show
                when={!starredView()}
                fallback={starredSubtitle(appStore.messages.length)}
              >
                <Show when={folderUnread() > 0} fallback={`${formatCount(folderTotal())} messages`}>
                  <span class="unread-accent">{formatCount(folderUnread())} unread</span>
                  <span class="dot-separator">·</span>
                  {formatCount(folderTotal())} messages
                </Show>
              </Show>
            </p>
          </div>
          <div class="list-header-actions">
            <button
              type="button"
              class="icon-button list-refresh"
              classList={{ "is-syncing": appStore.syncing }}
              aria-label="Refresh mail"
              data-tooltip="Refresh mail"
              disabled={appStore.syncing}
              onClick={() => void appActions.refreshCurrent({ manual: true })}
            >
              <RefreshCw size={16} />
            </button>
          </div>
        </div>
        <label class="search-field">
          <Search size={15.5} />
          <input
            ref={searchInput}
            id={SEARCH_FIELD_ID}
            type="search"
            autocomplete="off"
            spellcheck={false}
            placeholder={starredView() ? "Search starred mail" : "Search this folder"}
            value={appStore.search}
            onInput={(event) => appActions.setSearch(event.currentTarget.value)}
          />
          <Show when={appStore.search} fallback={<kbd class="search-shortcut">/</kbd>}>
            <button
              type="button"
              class="search-clear"
              aria-label="Clear search"
              onClick={() => {
                appActions.setSearch("");
                searchInput?.focus();
              }}
            >
              <X size={13} stroke-width={1.9} />
            </button>
          </Show>
        </label>
        <div class="filter-row" role="group" aria-label="Message filters">
          <For each={FILTERS}>
            {([label, value, key]) => (
              <FilterChip
                label={label}
                count={counts()[key]}
                active={appStore.filter === value}
                onClick={() => appActions.setFilter(value)}
              />
            )}
          </For>
        </div>
      </header>
      <Show when={appStore.syncError}>
        {(error) => (
          <button type="button" class="sync-banner" onClick={() => void appActions.refreshCurrent({ manual: true })}>
            <WifiOff size={15} />
            <span class="sync-banner-copy">
              <strong>Can’t reach this inbox</strong>
              <span>{error()}</span>
            </span>
            <span class="sync-banner-action">Retry</span>
          </button>
        )}
      </Show>
      <div class="message-scroll">
        <Show
          when={!loading()}
          fallback={<MessageListSkeleton />}
        >
          <Show
            when={visibleMessages().length > 0}
            fallback={
              <div class="empty-list">
                <div class="empty-orbit">
                  {(() => {
                    const Icon = EMPTY_ICONS[empty().icon];
                    const size = empty().icon === "star" || empty().icon === "no-match" ? 27 : 28;
                    return <Icon size={size} stroke-width={1.4} />;
                  })()}
                </div>
                <h2>{empty().heading}</h2>
                <p>{empty().text}</p>
                <Show when={empty().clearable}>
                  <button
                    type="button"
                    class="subtle-button"
                    onClick={() => {
                      appActions.setSearch("");
                      appActions.setFilter("all");
                    }}
                  >
                    Clear search &amp; filters
                  </button>
                </Show>
              </div>
            }
          >
            <For each={groups()}>
              {(group) => (
                <section class="message-group">
                  <p class="message-group-label">{group.label}</p>
                  <For each={group.messages}>{(message) => <MessageRow message={message} />}</For>
                </section>
              )}
            </For>
            <Show when={showOlder()}>
              <div class="load-older-wrap">
                <button
                  type="button"
                  class="load-older-button"
                  disabled={appStore.loadingOlder}
                  onClick={() => void appActions.loadOlder()}
                >
                  <Show
                    when={appStore.loadingOlder}
                    fallback={
                      <>
                        Load older messages
                        <span class="load-older-count">
                          {formatCount(folderTotal() - appStore.messages.length)} more
                        </span>
                      </>
                    }
                  >
                    <RefreshCw size={13.5} class="is-spinning" />
                    Loading older messages
                  </Show>
                </button>
              </div>
            </Show>
            <Show when={unfiltered() && appStore.messages.length >= END_NOTE_MIN}>
              <p class="list-end-note">
                Showing the latest {formatCount(appStore.messages.length)} messages in this folder.
              </p>
            </Show>
          </Show>
        </Show>
      </div>
    </section>
  );
};
