import { describe, expect, it } from "vitest";
import { createComputed, createRoot } from "solid-js";
import type { MessageSummary } from "../../src/api/types";
import { checkedList, createLoadedMessages, inRuns, LISTING_LIMIT, refreshedList } from "../../src/store/messageList";
import { layoutGroups, listWindow, rowAtTop, rowTop, scrollToShow } from "../../src/views/main/listWindow";
import { dayGroupLabel, dayRanges } from "../../src/lib/format";
import { message } from "./support/fixtures";

/** Messages with UIDs from `high` down to `low`, newest first. */
const run = (high: number, low: number, folder = "INBOX") =>
  Array.from({ length: high - low + 1 }, (_, i) => message(folder, high - i));
const uids = (list: readonly MessageSummary[]) => list.map((m) => m.uid);

describe("a refresh answer joins the loaded messages", () => {
  const full = run(1000, 1000 - LISTING_LIMIT + 1);
  const loaded = [...full, ...run(600, 541)]; // a page of "Load older" below the newest 400

  it.each([
    ["keeps older pages below a full answer", loaded, full, false, [...uids(full), ...uids(run(600, 541))]],
    ["follows an answer that is all the folder has", loaded, run(1000, 901), false, uids(run(1000, 901))],
    ["drops everything after the cache was reset", loaded, full, true, uids(full)],
    ["drops a message gone from within the answer's span", [...full.slice(0, 2), message("INBOX", 5000, { date: full[1].date - 1 }), ...full.slice(2)], full, false, uids(full)],
  ])("%s", (_case, before, answer, cacheReset, expected) => {
    expect(uids(refreshedList(before, answer, { folder: "INBOX", cacheReset }))).toEqual(expected);
  });

  it("keeps each record, replaces only changed ones and leaves an unchanged list alone", () => {
    createRoot((dispose) => {
      const loaded = createLoadedMessages();
      loaded.reset(run(5, 1));
      const records = [...loaded.list()];
      let changes = -1;
      createComputed(() => {
        loaded.list();
        changes++;
      });

      loaded.merge(run(5, 1));
      expect(changes).toBe(0);

      const flipped = run(5, 1);
      flipped[2].isRead = false;
      loaded.merge(flipped);
      expect([changes, loaded.list()[2].isRead, loaded.list()[1]]).toEqual([1, false, records[1]]);
      expect(loaded.list()[1]).toBe(records[1]);

      loaded.merge([message("INBOX", 6), ...flipped]);
      expect(uids(loaded.list())).toEqual([6, 5, 4, 3, 2, 1]);
      expect(loaded.list()[1]).toBe(records[0]);
      expect(changes).toBe(2);
      dispose();
    });
  });

  it("sets a flag by a new record, and only when it differs", () => {
    const loaded = createLoadedMessages();
    loaded.reset(run(3, 1));
    const before = loaded.list()[1];
    expect(loaded.setFlags("INBOX", 2, { isStarred: before.isStarred })).toBe(false);
    expect(loaded.setFlags("Archive", 2, { isStarred: !before.isStarred })).toBe(false);
    expect(loaded.setFlags("INBOX", 2, { isStarred: !before.isStarred })).toBe(true);
    expect([loaded.list()[1] === before, loaded.list()[1].isStarred, before.isStarred]).toEqual([false, !before.isStarred, before.isStarred]);
    loaded.remove("INBOX", 2);
    expect(uids(loaded.list())).toEqual([3, 1]);
  });

  it("adds older pages in list order and drops what is loaded already", () => {
    const loaded = createLoadedMessages();
    loaded.reset(run(20, 10));
    const first = loaded.list()[0];
    // One of the page carries a newer date than some loaded messages: it goes to its place.
    const late = message("INBOX", 4, { date: loaded.list()[3].date + 1 });
    const added = loaded.addOlder([message("INBOX", 9), late, message("INBOX", 12), message("INBOX", 8)]);
    expect(added).toBe(3);
    expect(uids(loaded.list())).toEqual([20, 19, 18, 4, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8]);
    expect(loaded.list()[0]).toBe(first);
  });
});

describe("the refresh's check of the rows below its answer", () => {
  it("finds UIDs in runs", () => {
    const runs: [number, number][] = [[3, 5], [9, 9], [20, 30]];
    expect([1, 3, 4, 5, 6, 9, 10, 20, 30, 31].map((uid) => inRuns(runs, uid))).toEqual([false, true, true, true, false, true, false, true, true, false]);
    expect(inRuns([], 1)).toBe(false);
  });

  it("drops the gone, flags the rest as the server has them, and leaves rows below the check and rows changed meanwhile", () => {
    const answer = run(100, 91);
    const kept = run(50, 41).map((m) => ({ ...m, isRead: true, isStarred: false }));
    const list = [...answer, ...kept];
    const meanwhile = { ...kept[1], isStarred: true }; // 49, starred by the user while the refresh ran
    const unchanged = new Set(list);
    const current = list.map((m) => (m.uid === 49 ? meanwhile : m));
    const next = checkedList(current, answer.length, { from: 43, present: [[43, 47], [49, 100]], unread: [[44, 44], [49, 49]], starred: [[45, 45]] }, unchanged);
    expect(uids(next)).toEqual([...uids(answer), 50, 49, 47, 46, 45, 44, 43, 42, 41]);
    const at = (uid: number) => next.find((m) => m.uid === uid)!;
    expect([at(44).isRead, at(45).isStarred, at(49)]).toEqual([false, true, meanwhile]);
    expect([at(50), at(46), at(42)]).toEqual([kept[0], kept[4], kept[8]]);
    expect(at(50)).toBe(kept[0]);
  });
});

describe("the list's geometry", () => {
  const metrics = { row: 70, head: 30 };
  // Groups of 3, 1 and 50 rows: tops 0, 240, 340; the whole list is 3870 high.
  const layout = layoutGroups(
    [{ label: "Today", start: 0, count: 3 }, { label: "Yesterday", start: 3, count: 1 }, { label: "Today", start: 4, count: 50 }],
    metrics,
  );

  it("places groups one below the other, with keys that tell repeated labels apart", () => {
    expect(layout.groups.map((g) => [g.key, g.top, g.height])).toEqual([
      ["Today\u00000", 0, 240],
      ["Yesterday\u00000", 240, 100],
      ["Today\u00001", 340, 3530],
    ]);
    expect(layout.height).toBe(3870);
    expect([rowTop(layout, 0), rowTop(layout, 3), rowTop(layout, 5)]).toEqual([30, 270, 440]);
  });

  it.each([
    ["the top", 0, 300, [[0, 0, 3], [1, 3, 4]], 0, 3530],
    ["inside the long group", 1000, 1200, [[2, 13, 16]], 340, 0],
    ["the end", 3800, 4200, [[2, 53, 54]], 340, 0],
    ["past the end", 9000, 9400, [[2, 53, 54]], 340, 0],
  ])("shows the rows that meet a band at %s", (_case, top, bottom, slices, before, after) => {
    const win = listWindow(layout, top, bottom);
    expect(win.slices.map((s) => [layout.groups.indexOf(s.group), s.from, s.to])).toEqual(slices);
    expect([win.before, win.after]).toEqual([before, after]);
  });

  it("scrolls a row into view below the sticky label, and finds the row at the top edge", () => {
    expect(scrollToShow(layout, 5, 0, 600)).toBeNull();
    expect(scrollToShow(layout, 20, 0, 600)).toBe(rowTop(layout, 20) + 70 - 600);
    expect(scrollToShow(layout, 5, 2000, 600)).toBe(rowTop(layout, 5) - 30);
    expect(rowAtTop(layout, 460)).toEqual({ index: 5, offset: 20 });
  });
});

describe("day ranges", () => {
  it("give every message the label that counting its day would", () => {
    const now = new Date(2026, 5, 17, 12, 0).getTime();
    const hour = 3_600_000;
    // Every 7 hours back for 80 days, then a message out of order.
    const list = Array.from({ length: 275 }, (_, i) => ({ date: now + 5 * hour - i * 7 * hour }));
    list.push({ date: now });
    const labels = dayRanges(list, now).flatMap((r) => Array<string>(r.count).fill(r.label));
    expect(labels).toEqual(list.map((m) => dayGroupLabel(m.date, now)));
    expect(dayRanges(list, now).at(-1)).toEqual({ label: "Today", start: 275, count: 1 });
  });
});
