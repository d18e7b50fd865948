import { describe, expect, it } from "vitest";
import {
  avatarColors,
  avatarPalette,
  dayGroupLabel,
  escapeHtml,
  firstContactLabel,
  formatListTime,
  formatSize,
  formatSyncedAgo,
  groupByDay,
  htmlToText,
  initials,
  isEditableTarget,
  senderName,
  textToHtml,
} from "../../src/lib/format";
import { message } from "./support/fixtures";

// A fixed "now" in the middle of a local day.
const now = new Date(2026, 5, 17, 12, 0).getTime();
const at = (daysBack: number, hour: number, minute: number) =>
  new Date(2026, 5, 17 - daysBack, hour, minute).getTime();

describe("list times and day groups", () => {
  it.each([
    ["00:01 today", at(0, 0, 1), "time"],
    ["23:59 yesterday", at(1, 23, 59), "Yesterday"],
    ["six days back", at(6, 9, 0), "weekday"],
    ["seven days back", at(7, 9, 0), "month"],
    ["a future time", now + 3 * 86_400_000, "time"],
  ])("%s", (_label, time, expected) => {
    const text = formatListTime(time, now);
    const date = new Date(time);
    if (expected === "time") expect(text).toBe(date.toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" }));
    else if (expected === "weekday") expect(text).toBe(date.toLocaleDateString(undefined, { weekday: "short" }));
    else if (expected === "month") expect(text).toBe(date.toLocaleDateString(undefined, { month: "short", day: "numeric" }));
    else expect(text).toBe(expected);
  });

  it.each([
    [0, "Today"],
    [1, "Yesterday"],
    [2, "Earlier this week"],
    [6, "Earlier this week"],
    [7, "Earlier this month"],
    [29, "Earlier this month"],
  ])("%i days back is labelled %s", (days, label) => {
    expect(dayGroupLabel(at(days, 10, 0), now)).toBe(label);
  });

  it("labels 30 days back with the month and year", () => {
    const time = at(30, 10, 0);
    expect(dayGroupLabel(time, now)).toBe(new Date(time).toLocaleDateString(undefined, { month: "long", year: "numeric" }));
  });

  it("counts a day across a daylight-saving change as one day", () => {
    // Whatever the zone, midnight-to-midnight spans of 23 or 25 hours round to whole days.
    for (let days = 1; days < 400; days += 1) {
      const time = new Date(2026, 0, 1 + days, 0, 30).getTime();
      const base = new Date(2026, 0, 1 + days + 1, 12, 0).getTime();
      expect(dayGroupLabel(time, base)).toBe("Yesterday");
    }
  });

  it("groups consecutive messages with the same label, and repeats a label out of order", () => {
    const list = [
      message("INBOX", 3, { date: at(0, 9, 0) }),
      message("INBOX", 2, { date: at(0, 8, 0) }),
      message("INBOX", 1, { date: at(1, 8, 0) }),
      message("INBOX", 4, { date: at(0, 7, 0) }),
    ];
    const groups = groupByDay(list, now);
    expect(groups.map((g) => [g.label, g.messages.map((m) => m.uid)])).toEqual([
      ["Today", [3, 2]],
      ["Yesterday", [1]],
      ["Today", [4]],
    ]);
  });
});

describe("sizes and sync age", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1_048_000, "1023 KB"],
    [1_048_576, "1.0 MB"],
    [5_500_000, "5.2 MB"],
    [10_485_760, "10 MB"],
  ])("formatSize(%i) = %s", (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });

  it.each([
    [null, "Not synced yet"],
    [now - 9_000, "Synced just now"],
    [now + 60_000, "Synced just now"],
    [now - 59_000, "Synced 59s ago"],
    [now - 60_000, "Synced 1m ago"],
    [now - 3_600_000, "Synced 1h ago"],
    [now - 86_400_000, "Synced 1d ago"],
  ])("formatSyncedAgo(%s)", (time, text) => {
    expect(formatSyncedAgo(time, now)).toBe(text);
  });
});

describe("names, initials and avatar colours", () => {
  it.each([
    [{ fromName: "  Ada Quill ", fromEmail: "ada@quill.example" }, "Ada Quill"],
    [{ fromName: "", fromEmail: "first.last_name@mail.example" }, "first last name"],
    [{ fromName: " ", fromEmail: "  " }, "Unknown sender"],
  ])("senderName(%o) = %s", (from, name) => {
    expect(senderName(from)).toBe(name);
  });

  it.each([
    ["Ada", "AD"],
    ["ada mae quill", "AQ"],
    ["   ", "?"],
    ["", "?"],
  ])("initials(%j) = %s", (name, text) => {
    expect(initials(name)).toBe(text);
  });

  it("gives an address the same palette entry every time, by the 31-hash of its code units", () => {
    const key = "mara@fennbrook-studio.example";
    let h = 0;
    for (const ch of key) h = (h * 31 + ch.charCodeAt(0)) % 2 ** 32;
    expect(avatarColors(key)).toEqual(avatarPalette[h % 7]);
    expect(avatarColors(key)).toEqual(avatarColors(key));
  });

  it("labels the first contact by name, then address, then the fall-back", () => {
    expect(firstContactLabel([])).toBe("me");
    expect(firstContactLabel([], "nobody")).toBe("nobody");
    expect(firstContactLabel([{ name: " ", email: "a@b.example" }])).toBe("a@b.example");
    expect(firstContactLabel([{ name: " Ada ", email: "a@b.example" }])).toBe("Ada");
  });
});

describe("HTML conversions", () => {
  it("escapes markup characters but keeps apostrophes", () => {
    expect(escapeHtml(`<a href="x">Tom & Jo's</a>`)).toBe("&lt;a href=&quot;x&quot;&gt;Tom &amp; Jo's&lt;/a&gt;");
  });

  it("turns plain text into escaped HTML with links and line breaks", () => {
    const html = textToHtml("See https://docs.example/a?b=1&c=2 now\n<b>bold</b>");
    expect(html).toBe(
      '<div style="white-space:pre-wrap;font-size:15px;line-height:1.8;color:#2e292d">' +
        'See <a href="https://docs.example/a?b=1&amp;c=2" target="_blank" rel="noopener noreferrer">' +
        "https://docs.example/a?b=1&amp;c=2</a> now<br>&lt;b&gt;bold&lt;/b&gt;</div>",
    );
  });

  it("reads the text of HTML without running or loading anything in it", () => {
    const text = htmlToText('<p>Hello&nbsp;there</p>\n\n\n\n<img src="https://img.example/x.png" onerror="window.__ran=1"><p>Bye</p>');
    expect(text).toBe("Hello there\n\nBye");
    expect((window as unknown as { __ran?: number }).__ran).toBeUndefined();
  });
});

describe("isEditableTarget", () => {
  it("recognises fields and editable regions", () => {
    document.body.innerHTML = `
      <input id="field"><textarea id="area"></textarea><select id="choice"></select>
      <div contenteditable="true"><span id="inside">x</span></div>
      <button id="button">b</button>`;
    const byId = (id: string) => document.getElementById(id);
    expect([byId("field"), byId("area"), byId("choice"), byId("inside")].map(isEditableTarget)).toEqual([
      true,
      true,
      true,
      true,
    ]);
    expect(isEditableTarget(byId("button"))).toBe(false);
    expect(isEditableTarget(null)).toBe(false);
  });
});
