// The middle column: the view's title and counts, search, filters and the
// messages grouped by day, with the loading, empty and older-mail states.
import { createEffect, createMemo, For, on, Show, type Component } from "solid-js";
import RefreshCw from "lucide-solid/icons/refresh-cw";
import Search from "lucide-solid/icons/search";
import SearchX from "lucide-solid/icons/search-x";
import X from "lucide-solid/icons/x";
import WifiOff from "lucide-solid/icons/wifi-off";
import Star from "lucide-solid/icons/star";
import Inbox from "lucide-solid/icons/inbox";
import Mail from "lucide-solid/icons/mail";
import type { ListFilter } from "../../store/state";
import { appActions, appStore, currentFolder, messages, visibleMessages } from "../../store";
import { formatCount } from "../../lib/format";
import { emptyState, filterCounts, starredSubtitle, type EmptyIcon } from "./listModel";
import { MessageFeed } from "./MessageFeed";
import { messageKey } from "../../store/messageList";
import { focusLost } from "../focus";

export const SEARCH_FIELD_ID = "message-search";
const END_NOTE_MIN = 100;

export const FilterChip: Component<{ label: string; count: number; active: boolean; onClick: () => void }> = (props) => (
  <button type="button" class="filter-chip" classList={{ "is-active": props.active }} aria-pressed={props.active} onClick={() => props.onClick()}>
    {props.label}
    <Show when={props.count > 0}>
      <span>{formatCount(props.count)}</span>
    </Show>
  </button>
);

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
  let scroll!: HTMLDivElement;
  let listSection!: HTMLElement;
  const starredView = () => appStore.smartView === "starred";
  // The field has no caption: its name is what its placeholder says.
  const searchName = () => (starredView() ? "Search starred mail" : "Search this folder");
  // Computed once per change of what it reads, not per row.
  const counts = createMemo(() => filterCounts(messages()));
  const folderUnread = () => currentFolder()?.unread ?? 0;
  const folderTotal = () => currentFolder()?.total ?? 0;
  const unfiltered = () => !appStore.search && appStore.filter === "all";
  const loading = () => appStore.syncError == null && (appStore.loadingMessages || (appStore.syncing && messages().length === 0));
  const showOlder = () =>
    unfiltered() && !starredView() && folderTotal() > messages().length && !appStore.olderExhausted;
  const empty = () =>
    emptyState({ search: appStore.search, filter: appStore.filter, starred: starredView(), folderKind: currentFolder()?.kind });

  // A message that leaves the list (archived, trashed, moved, deleted) takes the focus with it: the row
  // that took its place holds it next, else the one before it; with none left, the list itself.
  const selection = () => (appStore.selectedUid == null ? null : messageKey({ folder: appStore.selectedFolder ?? "", uid: appStore.selectedUid }));
  createEffect(
    on(
      () => {
        // The list may be changed in place: the selection's place is noted as it stands now.
        const selected = selection();
        const list = visibleMessages();
        return { selected, count: list.length, index: selected == null ? -1 : list.findIndex((m) => messageKey(m) === selected) };
      },
      (now, before) => {
        if (!before || before.index < 0 || now.selected != null || now.count >= before.count) return;
        const position = Math.min(before.index, now.count - 1) + 1;
        // After the rows have settled: the removed row lingers for a moment at its old place.
        requestAnimationFrame(() => {
          if (!focusLost()) return;
          const row = position > 0 ? scroll.querySelector<HTMLElement>(`.message-row[aria-posinset="${position}"]`) : null;
          (row ?? listSection).focus({ preventScroll: !!row });
        });
      },
      { defer: true },
    ),
  );

  return (
    <section ref={listSection} class="message-list" aria-label="Message list" tabIndex={-1}>
      <header class="list-header">
        <div class="list-title-row">
          <div class="list-title-copy">
            <h1>{starredView() ? "Starred" : (currentFolder()?.name ?? "Inbox")}</h1>
            <p>
              <Show
                when={!starredView()}
                fallback={starredSubtitle(messages().length)}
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
            placeholder={searchName()}
            aria-label={searchName()}
            aria-keyshortcuts="/ Control+K"
            value={appStore.search}
            onInput={(event) => appActions.setSearch(event.currentTarget.value)}
          />
          <Show when={appStore.search} fallback={<kbd class="search-shortcut" aria-hidden="true">/</kbd>}>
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
      <div class="message-scroll" ref={scroll}>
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
                      // The button goes with the empty state; the search field is where the user goes on.
                      searchInput?.focus();
                    }}
                  >
                    Clear search &amp; filters
                  </button>
                </Show>
              </div>
            }
          >
            <MessageFeed scroller={() => scroll} />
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
                          {formatCount(folderTotal() - messages().length)} more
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
            <Show when={unfiltered() && messages().length >= END_NOTE_MIN}>
              <p class="list-end-note">
                Showing the latest {formatCount(messages().length)} messages in this folder.
              </p>
            </Show>
          </Show>
        </Show>
      </div>
    </section>
  );
};
