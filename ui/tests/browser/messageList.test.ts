// The message list with thousands of messages, in Chromium on a scripted
// shell: only rows near the viewport are in the page, the keyboard moves
// selection and focus across the whole list, and refreshes leave the rows,
// the focus and the view where they were.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { ensureBuilt, distRoot } from "./support/build";
import { serveFolder, type StaticServer } from "./support/staticServer";
import { launchChromium, type Browser } from "./support/browser";
import { installScriptedShell } from "./support/scriptedShell";

const ROWS = 5000;
const OLDER = 120;
const NOW = new Date(2026, 5, 17, 12, 0).getTime();

let server: StaticServer;
let browser: Browser;

beforeAll(async () => {
  ensureBuilt();
  server = await serveFolder(distRoot);
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

/** Script errors of the pages opened, checked when each is closed. */
const problems: string[] = [];

async function openInbox(): Promise<Page> {
  const page = await browser.context.newPage();
  page.on("pageerror", (error) => problems.push(error.message));
  await page.clock.install({ time: NOW });
  await page.clock.resume();
  await page.addInitScript(installScriptedShell, { rows: ROWS, older: OLDER, now: NOW });
  await page.goto(`${server.origin}/`);
  await page.locator(".message-row").first().waitFor();
  return page;
}

/** What the list shows: rows in the page, their positions, the focused and the current row. */
const listState = (page: Page) =>
  page.evaluate(() => {
    const rows = [...document.querySelectorAll<HTMLElement>(".message-row")];
    const focused = document.activeElement as HTMLElement | null;
    const scroll = document.querySelector(".message-scroll")!;
    const view = scroll.getBoundingClientRect();
    const box = focused?.getBoundingClientRect();
    return {
      inPage: rows.length,
      setSize: rows[0]?.getAttribute("aria-setsize"),
      positions: rows.map((r) => Number(r.getAttribute("aria-posinset"))),
      focused: focused?.classList.contains("message-row") ? Number(focused.getAttribute("aria-posinset")) : null,
      focusedInView: !!box && box.top >= view.top - 1 && box.bottom <= view.bottom + 1,
      current: rows.filter((r) => r.getAttribute("aria-current") === "true").map((r) => Number(r.getAttribute("aria-posinset"))),
      scrollTop: scroll.scrollTop,
      atEnd: Math.abs(scroll.scrollTop + scroll.clientHeight - scroll.scrollHeight) < 2,
    };
  });

const press = async (page: Page, key: string) => {
  await page.keyboard.press(key);
  await page.waitForTimeout(50);
};

const scrollList = (page: Page, to: "end" | "top") =>
  page.evaluate((where) => {
    const scroll = document.querySelector(".message-scroll")!;
    scroll.scrollTop = where === "end" ? scroll.scrollHeight : 0;
  }, to);

/** Counts rows put into the page from now on, and tags the rows there now. */
const watchRows = (page: Page) =>
  page.evaluate(() => {
    const w = window as unknown as { __added: number };
    w.__added = 0;
    document.querySelectorAll(".message-row").forEach((row) => ((row as unknown as { __kept: boolean }).__kept = true));
    new MutationObserver((records) => {
      for (const record of records) {
        record.addedNodes.forEach((node) => {
          if (node instanceof Element) w.__added += node.matches(".message-row") ? 1 : node.querySelectorAll(".message-row").length;
        });
      }
    }).observe(document.querySelector(".message-scroll")!, { childList: true, subtree: true });
  });

describe("a folder of 5,000 messages", () => {
  let page: Page;
  beforeAll(async () => {
    page = await openInbox();
  });
  afterAll(async () => {
    await page.close();
    expect(problems).toEqual([]);
  });

  it("keeps only the rows near the viewport in the page, with their place in the whole list", async () => {
    const state = await listState(page);
    expect(state.inPage).toBeGreaterThan(5);
    expect(state.inPage).toBeLessThan(60);
    expect(state.setSize).toBe(String(ROWS));
    expect(state.positions.slice(0, 3)).toEqual([1, 2, 3]);
    expect(await page.locator('[role="feed"] .message-group-label').first().textContent()).toBe("Today");
    const subtitle = await page.locator(".list-title-copy p").textContent();
    expect(subtitle).toBe(`${(ROWS + OLDER).toLocaleString("en-US")} messages`);
  });

  it("scrolls to the end and back, with j and k moving selection and focus the whole way", async () => {
    await page.locator(".list-title-copy h1").click();
    await press(page, "j");
    let state = await listState(page);
    expect([state.focused, state.current]).toEqual([1, [1]]);

    await scrollList(page, "end");
    await expect.poll(async () => (await listState(page)).positions.includes(ROWS)).toBe(true);
    state = await listState(page);
    expect(state.atEnd).toBe(true);
    expect(state.inPage).toBeLessThan(60);
    expect(await page.locator(".load-older-button").isVisible()).toBe(true);
    expect(await page.locator(".list-end-note").textContent()).toBe(`Showing the latest ${ROWS.toLocaleString("en-US")} messages in this folder.`);

    // Far from the selection: j brings the next message back into view and focuses it.
    await press(page, "j");
    state = await listState(page);
    expect([state.focused, state.current, state.focusedInView, state.scrollTop < 500]).toEqual([2, [2], true, true]);

    // The last row, then up and down again at the end of the list.
    await scrollList(page, "end");
    await expect.poll(async () => (await listState(page)).positions.includes(ROWS)).toBe(true);
    await page.locator(`.message-row[aria-posinset="${ROWS}"]`).click();
    await press(page, "k");
    expect((await listState(page)).focused).toBe(ROWS - 1);
    await press(page, "j");
    await press(page, "j");
    state = await listState(page);
    expect([state.focused, state.current]).toEqual([ROWS, [ROWS]]);
    expect(await page.locator(".reader-subject").textContent()).toBe("Subject 121");

    await scrollList(page, "top");
    await expect.poll(async () => (await listState(page)).positions[0]).toBe(1);
    expect((await listState(page)).current).toEqual([]);
    // The selection is still the last message: k scrolls back down to its neighbour.
    await press(page, "k");
    state = await listState(page);
    expect([state.focused, state.current, state.focusedInView]).toEqual([ROWS - 1, [ROWS - 1], true]);
  });

  it("adds older mail below the loaded rows without putting those in again", async () => {
    await scrollList(page, "end");
    await expect.poll(async () => (await listState(page)).atEnd).toBe(true);
    await watchRows(page);
    await page.locator(".load-older-button").click();
    await expect.poll(async () => (await listState(page)).setSize).toBe(String(ROWS + 60));
    const rows = await page.evaluate(() =>
      [...document.querySelectorAll(".message-row")].map((row) => ({
        position: Number(row.getAttribute("aria-posinset")),
        kept: (row as unknown as { __kept?: boolean }).__kept === true,
      })),
    );
    const added = await page.evaluate(() => (window as unknown as { __added: number }).__added);
    // The rows that were there stay the same elements; only rows of the new page were made.
    const loaded = rows.filter((r) => r.position <= ROWS);
    expect(loaded.length).toBeGreaterThan(0);
    expect(loaded.every((r) => r.kept)).toBe(true);
    expect(added).toBe(rows.length - loaded.length);
    expect(added).toBeGreaterThan(0);
    expect(await page.locator(".load-older-count").textContent()).toBe(`${OLDER - 60} more`);
  });
});

describe("a periodic refresh", () => {
  let page: Page;
  beforeAll(async () => {
    page = await openInbox();
    // The first refresh of the start lands with nothing new.
    await page.waitForFunction(() => window.__shell.pendingRefreshes() === 1);
    await page.evaluate(() => window.__shell.answerRefresh());
  });
  afterAll(async () => {
    await page.close();
    expect(problems).toEqual([]);
  });

  const tick = async () => {
    await page.clock.fastForward(2 * 60_000);
    await expect.poll(() => page.evaluate(() => window.__shell.pendingRefreshes())).toBe(1);
  };
  const focusedRow = () =>
    page.evaluate(() => {
      const row = document.activeElement as HTMLElement;
      return {
        subject: row.querySelector(".message-subject")?.textContent,
        top: Math.round(row.getBoundingClientRect().top),
        kept: (row as unknown as { __kept?: boolean }).__kept === true,
        unread: row.classList.contains("is-unread"),
      };
    });

  it("keeps the focused row, its place on screen and every row when nothing or little changed", async () => {
    await page.evaluate(() => {
      document.querySelector(".message-scroll")!.scrollTop = 2400;
    });
    await page.waitForTimeout(100);
    const row = page.locator(".message-row", { has: page.locator(".message-subject", { hasText: /^Subject 5085$/ }) });
    await row.focus();
    await watchRows(page);
    const before = await focusedRow();
    const scrollBefore = (await listState(page)).scrollTop;

    await tick();
    await page.evaluate(() => window.__shell.answerRefresh());
    await page.waitForTimeout(100);
    expect(await focusedRow()).toEqual({ ...before, kept: true });
    expect((await listState(page)).scrollTop).toBe(scrollBefore);
    // The answer holds the newest 400; the older rows loaded before stay below them.
    expect((await listState(page)).setSize).toBe(String(ROWS));
    expect(await page.evaluate(() => (window as unknown as { __added: number }).__added)).toBe(0);

    // A flag that changed on the server changes that row alone.
    await page.evaluate(() => window.__shell.flipRead(5085));
    await tick();
    await page.evaluate(() => window.__shell.answerRefresh());
    await expect.poll(async () => (await focusedRow()).unread).toBe(!before.unread);
    expect(await focusedRow()).toMatchObject({ subject: before.subject, top: before.top, kept: true });
    expect(await page.evaluate(() => (window as unknown as { __added: number }).__added)).toBe(0);
  });

  it("drops a deep row another client expunged after one refresh, and keeps the focused row where it was", async () => {
    const before = await focusedRow();
    await page.evaluate(() => window.__shell.expunge(1000));
    await tick();
    await page.evaluate(() => window.__shell.answerRefresh());
    await expect.poll(async () => (await listState(page)).setSize).toBe(String(ROWS - 1));
    expect(await focusedRow()).toMatchObject({ subject: before.subject, top: before.top, kept: true });
    expect(await page.evaluate(() => window.__shell.calls.filter((name) => name === "load_older").length)).toBe(0);
  });

  it("keeps the view on the same rows when new mail arrives above them", async () => {
    const before = await focusedRow();
    const scrollBefore = (await listState(page)).scrollTop;
    await page.evaluate(() => window.__shell.arrive(2));
    await tick();
    await page.evaluate(() => window.__shell.answerRefresh());
    await expect.poll(async () => (await listState(page)).setSize).toBe(String(ROWS + 1));
    expect(await focusedRow()).toMatchObject({ subject: before.subject, top: before.top, kept: true });
    expect((await listState(page)).scrollTop).toBeGreaterThan(scrollBefore);
  });
});

describe("the starred view, where UIDs repeat across folders", () => {
  it("highlights, focuses and steps from the row clicked, not the inbox message of the same UID", async () => {
    const page = await openInbox();
    await page.locator(".nav-row", { hasText: "Starred" }).click();
    await expect.poll(() => page.locator(".message-row").count()).toBe(4);
    const rows = () =>
      page.evaluate(() =>
        [...document.querySelectorAll(".message-row")].map((row) => ({
          subject: row.querySelector(".message-subject")!.textContent,
          current: row.getAttribute("aria-current") === "true",
          focused: row === document.activeElement,
        })),
      );
    const newest = ROWS + OLDER;
    expect((await rows()).map((r) => r.subject)).toEqual([`Subject ${newest}`, `Archived ${newest}`, `Subject ${newest - 1}`, `Archived ${newest - 1}`]);

    // While the archived message loads, it alone is highlighted and keeps the focus.
    await page.evaluate(() => window.__shell.holdMessages());
    await page.locator(".message-row", { hasText: `Archived ${newest}` }).click();
    await page.waitForTimeout(100);
    const marked = (list: Awaited<ReturnType<typeof rows>>) => list.filter((r) => r.current || r.focused);
    expect(marked(await rows())).toEqual([{ subject: `Archived ${newest}`, current: true, focused: true }]);
    await page.evaluate(() => window.__shell.releaseMessages());
    await expect.poll(() => page.locator(".reader-subject").textContent()).toBe(`Archived ${newest}`);
    expect(marked(await rows())).toEqual([{ subject: `Archived ${newest}`, current: true, focused: true }]);

    // Enter opens the focused row again; j steps on from it.
    await press(page, "Enter");
    await expect.poll(() => page.locator(".reader-subject").textContent()).toBe(`Archived ${newest}`);
    await press(page, "j");
    await expect.poll(() => page.locator(".reader-subject").textContent()).toBe(`Subject ${newest - 1}`);
    expect(marked(await rows())).toEqual([{ subject: `Subject ${newest - 1}`, current: true, focused: true }]);
    await page.close();
    expect(problems).toEqual([]);
  });
});
