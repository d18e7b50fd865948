// The rows of the message list, grouped by day. Only the rows in and near the
// viewport are in the page; the others are stood in for by empty space of
// their height, so the scroll bar and the sticky day labels behave as if every
// row were there. Rows are keyed by account, folder and UID: a list change
// re-creates only rows that are new, and a changed flag updates its own row.
import { createEffect, createMemo, createSignal, createUniqueId, For, on, onCleanup, onMount, Show, untrack, type Component } from "solid-js";
import Paperclip from "lucide-solid/icons/paperclip";
import Star from "lucide-solid/icons/star";
import type { MessageSummary } from "../../api/types";
import { appActions, appStore, visibleMessages } from "../../store";
import { isSelected } from "../../store/state";
import { messageKey } from "../../store/messageList";
import { dayRanges, formatListTime, isEditableTarget } from "../../lib/format";
import { Avatar } from "../Avatar";
import { isOutgoingKind, rowPerson } from "./listModel";
import {
  ESTIMATED_METRICS,
  layoutGroups,
  listWindow,
  rowAtTop,
  rowTop,
  scrollToShow,
  type GroupSlice,
  type RowMetrics,
} from "./listWindow";

/** How far beyond the viewport rows are kept, at least: a fast scroll must not show gaps. */
const MIN_OVERSCAN_PX = 480;

/** Marked once, for start-up measurements: the first frame that showed message rows. */
export const FIRST_ROWS_MARK = "quibel-list-rows-painted";
let firstRowsMarked = false;

export const MessageRow: Component<{
  message: MessageSummary;
  position?: number;
  count?: number;
  ref?: (element: HTMLElement) => void;
}> = (props) => {
  const outgoing = () => isOutgoingKind(appStore.folders.find((f) => f.path === props.message.folder)?.kind);
  const person = () => rowPerson(props.message, outgoing());
  const selected = () => isSelected(appStore, props.message);
  const open = () => void appActions.openMessage(props.message);
  // The name stays short; time, preview and the unread state are its description.
  const id = createUniqueId();
  const described = () => [`${id}-time`, `${id}-preview`, ...(props.message.isRead ? [] : [`${id}-unread`])].join(" ");
  return (
    <article
      ref={props.ref}
      tabIndex={0}
      class="message-row"
      classList={{ "is-selected": selected(), "is-unread": !props.message.isRead }}
      aria-label={`${person().name}: ${props.message.subject}`}
      aria-describedby={described()}
      aria-current={selected() ? "true" : undefined}
      aria-posinset={props.position}
      aria-setsize={props.count}
      onClick={open}
      onKeyDown={(event) => {
        if (event.target !== event.currentTarget || (event.key !== "Enter" && event.key !== " ")) return;
        event.preventDefault();
        open();
      }}
    >
      <span class="message-unread-dot" aria-hidden="true" />
      <Show when={!props.message.isRead}>
        <span id={`${id}-unread`} hidden>
          Unread
        </span>
      </Show>
      <Avatar name={person().name} email={person().email} size={37} class="message-avatar" />
      <div class="message-copy">
        <div class="message-topline">
          <span class="message-sender">
            <Show when={outgoing()}>
              <span class="message-direction">To: </span>
            </Show>
            {person().name}
          </span>
          <span class="message-time" id={`${id}-time`}>{formatListTime(props.message.date)}</span>
        </div>
        <div class="message-subject">{props.message.subject || "(No subject)"}</div>
        <div class="message-preview-row">
          <span class="message-preview" id={`${id}-preview`}>{props.message.preview || "No preview available"}</span>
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

const rowKey = (m: MessageSummary) => `${appStore.activeAccountId}\u0000${messageKey(m)}`;

/** The row elements in the page, by row key, so the selection can take the focus. */
type RowElements = Map<string, HTMLElement>;

const GroupSection: Component<{ slice: GroupSlice; metrics: RowMetrics; rows: RowElements }> = (props) => {
  const keys = createMemo(() => {
    const list = visibleMessages();
    const out: string[] = [];
    for (let i = props.slice.from; i < props.slice.to; i++) out.push(rowKey(list[i]));
    return out;
  });
  const above = () => (props.slice.from - props.slice.group.start) * props.metrics.row;
  const below = () => (props.slice.group.start + props.slice.group.count - props.slice.to) * props.metrics.row;
  return (
    <section class="message-group">
      <p class="message-group-label">{props.slice.group.label}</p>
      <div class="message-gap" aria-hidden="true" style={{ height: `${above()}px` }} />
      <For each={keys()}>
        {(key, index) => {
          const position = () => props.slice.from + index();
          // Keeps its last record for the moment between a list change and this row's removal.
          const message = createMemo<MessageSummary>((last) => visibleMessages()[position()] ?? last);
          onCleanup(() => props.rows.delete(key));
          return (
            <MessageRow
              message={message()}
              position={position() + 1}
              count={visibleMessages().length}
              ref={(element) => props.rows.set(key, element)}
            />
          );
        }}
      </For>
      <div class="message-gap" aria-hidden="true" style={{ height: `${below()}px` }} />
    </section>
  );
};

/** The rows inside the list's scrolling area, which `scroller` gives (it exists once the list is in the page). */
export const MessageFeed: Component<{ scroller: () => HTMLElement }> = (props) => {
  let feed: HTMLDivElement | undefined;
  const scroller = () => props.scroller();
  const rows: RowElements = new Map();
  const [metrics, setMetrics] = createSignal<RowMetrics>(ESTIMATED_METRICS, {
    equals: (a, b) => a.row === b.row && a.head === b.head,
  });
  // The scrolling area is in the page already: starting from its sizes, the
  // first rows are the right ones, and measuring them afterwards changes nothing.
  const [scrollTop, setScrollTop] = createSignal(scroller().scrollTop);
  const [viewport, setViewport] = createSignal(scroller().clientHeight);
  // Where the feed starts inside the scrolling area (below nothing today, but measured).
  let feedOffset = 0;

  const ranges = createMemo(() => dayRanges(visibleMessages()));
  const layout = createMemo(() => layoutGroups(ranges(), metrics()));
  // The first frame shows only the rows in view, so it comes sooner; the rows around them follow a frame later.
  const [aroundShown, setAroundShown] = createSignal(false);
  const band = () => {
    const top = scrollTop() - feedOffset;
    // One viewport above and one below: a page key or a flick lands on rows that are there.
    const overscan = aroundShown() ? Math.max(MIN_OVERSCAN_PX, viewport()) : 0;
    return [top - overscan, top + Math.max(viewport(), 1) + overscan] as const;
  };
  const win = createMemo(() => listWindow(layout(), ...band()));
  const slices = createMemo(() => new Map(win().slices.map((s) => [s.group.key, s])));
  const groupKeys = createMemo(() => win().slices.map((s) => s.group.key));

  const scrollTo = (top: number) => {
    scroller().scrollTop = top;
    setScrollTop(scroller().scrollTop);
  };

  // The row at the top edge, so the view can stay on it when rows come or go above.
  let anchor: { folder: string; uid: number; offset: number } | null = null;
  const noteAnchor = (scrolled = scroller().scrollTop) => {
    const top = scrolled - feedOffset;
    const at = top > 0 ? rowAtTop(layout(), top) : null;
    const message = at && visibleMessages()[at.index];
    anchor = message && at ? { folder: message.folder, uid: message.uid, offset: at.offset } : null;
  };

  const measure = () => {
    if (!feed) return;
    setViewport(scroller().clientHeight);
    const box = scroller().getBoundingClientRect();
    feedOffset = feed.getBoundingClientRect().top - box.top + scroller().scrollTop;
    const row = feed.querySelector<HTMLElement>(".message-row");
    const group = feed.querySelector<HTMLElement>(".message-group");
    const gap = group?.querySelector<HTMLElement>(".message-gap");
    if (!row || !group || !gap) return;
    const height = row.getBoundingClientRect().height;
    const head = gap.getBoundingClientRect().top - group.getBoundingClientRect().top;
    if (height > 0) setMetrics({ row: height, head: Math.max(0, head) });
  };

  onMount(() => {
    const onScroll = () => {
      // Read before the rows change: reading it after would lay the page out twice a frame.
      const top = scroller().scrollTop;
      noteAnchor(top);
      setScrollTop(top);
    };
    scroller().addEventListener("scroll", onScroll, { passive: true });
    onCleanup(() => scroller().removeEventListener("scroll", onScroll));
    // Window size, fonts arriving and density changes all show as a change of one of these sizes.
    if (typeof ResizeObserver !== "undefined") {
      const observer = new ResizeObserver(measure);
      observer.observe(scroller());
      if (feed) observer.observe(feed);
      onCleanup(() => observer.disconnect());
    }
    setScrollTop(scroller().scrollTop);
    measure();
    if (typeof requestAnimationFrame === "undefined") {
      setAroundShown(true);
      return;
    }
    const marking = !firstRowsMarked;
    firstRowsMarked = true;
    const frame = requestAnimationFrame(() =>
      setTimeout(() => {
        if (marking) performance.mark(FIRST_ROWS_MARK);
        setAroundShown(true);
      }, 0),
    );
    onCleanup(() => cancelAnimationFrame(frame));
  });

  // A list change keeps the row at the top edge where it was; at the very top the newest mail shows.
  createEffect(
    on(
      layout,
      (next) => {
        if (!anchor) return;
        const { folder, uid, offset } = anchor;
        const index = visibleMessages().findIndex((m) => m.uid === uid && m.folder === folder);
        if (index < 0) return;
        const top = rowTop(next, index) + offset + feedOffset;
        if (Math.abs(top - scroller().scrollTop) > 0.5) scrollTo(top);
        noteAnchor();
      },
      { defer: true },
    ),
  );

  // The selection, moved by a click or by j and k, is scrolled into view and takes the focus.
  createEffect(
    on(
      () => (appStore.selectedUid == null ? null : messageKey({ folder: appStore.selectedFolder ?? "", uid: appStore.selectedUid })),
      (selection) => {
        if (selection == null) return;
        const list = untrack(visibleMessages);
        const index = list.findIndex((m) => messageKey(m) === selection);
        if (index < 0) return;
        const target = untrack(() => scrollToShow(layout(), index, scroller().scrollTop - feedOffset, viewport()));
        if (target != null) scrollTo(target + feedOffset);
        const key = rowKey(list[index]);
        queueMicrotask(() => {
          const row = rows.get(key);
          if (row && document.activeElement !== row && !isEditableTarget(document.activeElement)) {
            row.focus({ preventScroll: true });
          }
        });
      },
      { defer: true },
    ),
  );

  return (
    <div
      ref={feed}
      class="message-feed"
      role="feed"
      aria-label="Messages"
      aria-busy={appStore.loadingOlder}
      style={{ "padding-top": `${win().before}px`, "padding-bottom": `${win().after}px` }}
    >
      <For each={groupKeys()}>
        {(key) => {
          const slice = createMemo<GroupSlice>((last) => slices().get(key) ?? last, slices().get(key)!);
          return <GroupSection slice={slice()} metrics={metrics()} rows={rows} />;
        }}
      </For>
    </div>
  );
};
