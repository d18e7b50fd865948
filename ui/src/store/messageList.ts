// How new answers join the loaded messages. A message that is loaded already
// keeps its record, and only the fields that changed are written, so the list
// re-renders only what really changed: a refresh that brings nothing new
// touches nothing, and a flag that flipped updates one row.
import { produce, type SetStoreFunction } from "solid-js/store";
import type { MessageSummary } from "../api/types";
import type { AppStoreState } from "./state";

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
 * cache has of the folder or the cache was reset.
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

/** Puts `next` in place of the loaded messages, keeping the record of every message loaded already. */
export function replaceMessages(
  store: AppStoreState,
  setStore: SetStoreFunction<AppStoreState>,
  next: readonly MessageSummary[],
): void {
  const loaded = store.messages;
  const at = new Map<string, number>();
  for (let i = 0; i < loaded.length; i++) at.set(messageKey(loaded[i]), i);
  let sameOrder = next.length === loaded.length;
  const records = next.map((incoming, position) => {
    const index = at.get(messageKey(incoming));
    if (index === undefined) {
      sameOrder = false;
      return incoming;
    }
    if (index !== position) sameOrder = false;
    const record = loaded[index];
    if (record === incoming) return record;
    for (const field of Object.keys(incoming) as (keyof MessageSummary)[]) {
      if (!sameValue(record[field], incoming[field])) setStore("messages", index, field, incoming[field]);
    }
    return record;
  });
  if (!sameOrder) setStore("messages", records);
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

/**
 * Adds older messages to the loaded ones without copying them: each goes at
 * its place in the list order, which for a page of older mail is the end.
 * Messages loaded already are dropped.
 */
export function addOlderMessages(
  store: AppStoreState,
  setStore: SetStoreFunction<AppStoreState>,
  older: readonly MessageSummary[],
): number {
  // Older pages hold UIDs below every loaded one; only a UID at or above that can repeat a message.
  const lowest = lowestUid(store.messages);
  let loaded: Set<string> | undefined;
  const fresh = older.filter((m) => {
    if (m.uid < lowest) return true;
    loaded ??= new Set(store.messages.map(messageKey));
    return !loaded.has(messageKey(m));
  });
  if (!fresh.length) return 0;
  fresh.sort(newerFirst);
  setStore(
    "messages",
    produce((list) => {
      for (const m of fresh) {
        const index = insertionIndex(list, m);
        if (index === list.length) list.push(m);
        else list.splice(index, 0, m);
      }
    }),
  );
  return fresh.length;
}
