// The loaded messages of the view, kept outside the page store: a folder can
// hold tens of thousands, and a store would make every record and field of
// them reactive. Records are plain and never changed; a change puts a new
// record in its place, and one signal tells readers the list changed. A
// refresh that brings nothing new sets nothing, and a flag that flipped
// changes one record, so the list's keyed rows re-create nothing.
import { createSignal, type Accessor } from "solid-js";
import type { LoadedCheck, MessageSummary, UidRuns } from "../api/types";

/** The most messages the core lists from its cache for one folder. */
export const LISTING_LIMIT = 400;

/** Names one message among the loaded ones: they all belong to the active account. */
export const messageKey = (m: Pick<MessageSummary, "folder" | "uid">) => `${m.folder}\u0000${m.uid}`;

/** The list order: by date, newest first; equal dates by UID, larger first. */
export const newerFirst = (a: Pick<MessageSummary, "date" | "uid">, b: Pick<MessageSummary, "date" | "uid">) =>
  b.date - a.date || b.uid - a.uid;

function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  return keys.every((k) => sameValue((a as Record<string, unknown>)[k], (b as Record<string, unknown>)[k]));
}

/**
 * The list after a refresh of `folder` answered `answer` (the folder's newest
 * cached messages, newest first). Messages loaded with "Load older" that are
 * older than the whole answer stay below it, unless the answer is all the
 * cache has of the folder or the cache was reset; the answer itself says
 * nothing of them, the refresh's check does (`checkedList`).
 */
export function refreshedList(
  loaded: readonly MessageSummary[],
  answer: readonly MessageSummary[],
  options: { folder: string; cacheReset: boolean },
): MessageSummary[] {
  if (options.cacheReset || answer.length < LISTING_LIMIT) return [...answer];
  const oldest = answer[answer.length - 1];
  const answered = new Set(answer.map((m) => m.uid));
  const older: MessageSummary[] = [];
  for (const m of loaded) {
    if (m.folder !== options.folder || newerFirst(oldest, m) >= 0) continue;
    if (answered.has(m.uid) && answer.some((a) => messageKey(a) === messageKey(m))) continue;
    older.push(m);
  }
  return [...answer, ...older];
}

/** Whether `uid` lies in one of the ascending inclusive `runs`. */
export function inRuns(runs: UidRuns, uid: number): boolean {
  let low = 0;
  let high = runs.length;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (runs[mid][1] < uid) low = mid + 1;
    else high = mid;
  }
  return low < runs.length && runs[low][0] <= uid;
}

/**
 * A refreshed list (`refreshedList`: the answer's first `answered` messages,
 * then the older ones kept below them) held against the refresh's check of
 * the loaded rows: kept ones from `check.from` up that the folder no longer
 * has go, and the others take the server's flags, unless their record is not
 * among `unchanged` (the records as the refresh found them), which means a
 * change of the user's own came meanwhile. Rows below `from` (loaded while the
 * refresh ran) stay as they are.
 */
export function checkedList(
  list: readonly MessageSummary[],
  answered: number,
  check: LoadedCheck,
  unchanged: ReadonlySet<MessageSummary>,
): MessageSummary[] {
  const next = list.slice(0, answered);
  for (let i = answered; i < list.length; i++) {
    const m = list[i];
    if (m.uid < check.from) {
      next.push(m);
      continue;
    }
    if (!inRuns(check.present, m.uid)) continue;
    const isRead = !inRuns(check.unread, m.uid);
    const isStarred = inRuns(check.starred, m.uid);
    const follows = unchanged.has(m) && (m.isRead !== isRead || m.isStarred !== isStarred);
    next.push(follows ? { ...m, isRead, isStarred } : m);
  }
  return next;
}

/**
 * A refreshed list (`checkedList`'s) with the flags of the user's own changes
 * kept, where the answer may predate them: rows whose loaded record is not
 * among `unchanged` (changed, or still being written, while the refresh ran).
 * `unreadDelta` is what that does to the folder's unread count as the server
 * told it, which counted the rows as the server had them.
 */
export function keptOwnFlags(
  list: readonly MessageSummary[],
  answered: number,
  check: LoadedCheck | undefined,
  current: readonly MessageSummary[],
  unchanged: ReadonlySet<MessageSummary>,
): { list: MessageSummary[]; unreadDelta: number } {
  const own = new Map<string, MessageSummary>();
  for (const m of current) if (!unchanged.has(m)) own.set(messageKey(m), m);
  let unreadDelta = 0;
  const next = list.map((m, i) => {
    const mine = own.get(messageKey(m));
    if (!mine) return m;
    // What the server said of it: the answer's own record, or the check's runs for deeper rows.
    let serverRead: boolean | undefined;
    if (i < answered) serverRead = m.isRead;
    else if (check && m.uid >= check.from && inRuns(check.present, m.uid)) serverRead = !inRuns(check.unread, m.uid);
    if (serverRead !== undefined && serverRead !== mine.isRead) unreadDelta += mine.isRead ? -1 : 1;
    if (m.isRead === mine.isRead && m.isStarred === mine.isStarred) return m;
    return { ...m, isRead: mine.isRead, isStarred: mine.isStarred };
  });
  return { list: next, unreadDelta };
}

/**
 * `next` with the loaded record in place of every incoming one that equals it;
 * null when that is the loaded list itself, unchanged.
 */
export function mergedList(loaded: readonly MessageSummary[], next: readonly MessageSummary[]): MessageSummary[] | null {
  const at = new Map<string, number>();
  for (let i = 0; i < loaded.length; i++) at.set(messageKey(loaded[i]), i);
  let changed = next.length !== loaded.length;
  const records = next.map((incoming, position) => {
    const index = at.get(messageKey(incoming));
    if (index === undefined) {
      changed = true;
      return incoming;
    }
    const record = loaded[index];
    if (record !== incoming && !sameValue(record, incoming)) {
      changed = true;
      return incoming;
    }
    if (index !== position) changed = true;
    return record;
  });
  return changed ? records : null;
}

/** The smallest loaded UID: where the next older page starts. */
export function lowestUid(messages: readonly Pick<MessageSummary, "uid">[]): number {
  let lowest = Infinity;
  for (const m of messages) lowest = Math.min(lowest, m.uid);
  return lowest;
}

/** Where `m` goes in a list kept in `newerFirst` order: after every message that comes before it. */
function insertionIndex(list: readonly MessageSummary[], m: MessageSummary): number {
  let low = 0;
  let high = list.length;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (newerFirst(list[mid], m) <= 0) low = mid + 1;
    else high = mid;
  }
  return low;
}

export type MessageFlags = Partial<Pick<MessageSummary, "isRead" | "isStarred">>;

export interface LoadedMessages {
  /** In list order. Read only: every change goes through the calls below. */
  list: Accessor<readonly MessageSummary[]>;
  /** A new view's messages, in place of the loaded ones. */
  reset(next: readonly MessageSummary[]): void;
  /** A refresh or a new listing of the same view: loaded records that did not change stay. */
  merge(next: readonly MessageSummary[]): void;
  /**
   * Adds a page of older messages without copying the loaded ones: each goes
   * at its place in the list order, which for older mail is the end. Messages
   * loaded already are dropped; answers how many were added.
   */
  addOlder(older: readonly MessageSummary[]): number;
  /** Sets flags of one message; false when it is not loaded or already had them. */
  setFlags(folder: string, uid: number, flags: MessageFlags): boolean;
  remove(folder: string, uid: number): void;
}

export function createLoadedMessages(): LoadedMessages {
  let current: MessageSummary[] = [];
  // The array changes in place; the signal only says when.
  const [list, changed] = createSignal<readonly MessageSummary[]>(current, { equals: false });
  const set = (next: MessageSummary[]) => changed((current = next));
  const indexOf = (folder: string, uid: number) => current.findIndex((m) => m.uid === uid && m.folder === folder);

  return {
    list,
    reset: (next) => set([...next]),
    merge(next) {
      const records = mergedList(current, next);
      if (records) set(records);
    },
    addOlder(older) {
      // Older pages hold UIDs below every loaded one; only a UID at or above that can repeat a message.
      const lowest = lowestUid(current);
      let loaded: Set<string> | undefined;
      const fresh = older.filter((m) => {
        if (m.uid < lowest) return true;
        loaded ??= new Set(current.map(messageKey));
        return !loaded.has(messageKey(m));
      });
      if (!fresh.length) return 0;
      fresh.sort(newerFirst);
      for (const m of fresh) {
        const index = insertionIndex(current, m);
        if (index === current.length) current.push(m);
        else current.splice(index, 0, m);
      }
      set(current);
      return fresh.length;
    },
    setFlags(folder, uid, flags) {
      const index = indexOf(folder, uid);
      if (index < 0) return false;
      const record = current[index];
      if (Object.entries(flags).every(([k, v]) => record[k as keyof MessageFlags] === v)) return false;
      current[index] = { ...record, ...flags };
      set(current);
      return true;
    },
    remove(folder, uid) {
      const index = indexOf(folder, uid);
      if (index < 0) return;
      current.splice(index, 1);
      set(current);
    },
  };
}
