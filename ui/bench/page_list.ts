// The message list at 400, 5,000 and 50,000 rows, in the built page on a
// scripted shell in Chromium: first render, a refresh that changes nothing, a
// refresh that flips one flag, "Load older" and scrolling. The baseline,
// measured in the same run, is one screen of the same rows put into the same
// page layout as static markup. Prints the figures, the ratio last, and exits
// non-zero when a goal is missed:
//   first render at 50,000 rows <= 2 x the baseline; a refresh that changes
//   nothing re-creates no row; scroll frames p95 <= 20 ms at every size.
// Run: npx vite-node bench/page_list.ts [repetitions]
import type { Page } from "playwright-core";
import { ensureBuilt, distRoot } from "../tests/browser/support/build";
import { serveFolder } from "../tests/browser/support/staticServer";
import { launchChromium } from "../tests/browser/support/browser";
import { installScriptedShell } from "../tests/browser/support/scriptedShell";

const SIZES = [400, 5_000, 50_000];
const OLDER = 120;
const NOW = new Date(2026, 5, 17, 12, 0).getTime();
const REPETITIONS = Math.max(1, Number(process.argv[2] ?? 5));
const SCROLL_FRAMES = 120;

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const percentile = (values: number[], p: number) =>
  [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))];

declare global {
  interface Window {
    /** Resolves after the frame that follows now has been painted, with the time then. */
    __afterPaint(): Promise<number>;
  }
}

// Put in before the page's own scripts: the page's policy allows no script made from text.
const installAfterPaint = () => {
  window.__afterPaint = () =>
    new Promise<number>((resolve) => requestAnimationFrame(() => setTimeout(() => resolve(performance.now()), 0)));
};

/** Counts message rows put into the page from now on. */
async function watchRows(page: Page) {
  await page.evaluate(() => {
    const w = window as unknown as { __added: number; __watch?: MutationObserver };
    w.__added = 0;
    w.__watch?.disconnect();
    w.__watch = new MutationObserver((records) => {
      for (const record of records) {
        record.addedNodes.forEach((node) => {
          if (node instanceof Element) w.__added += node.matches(".message-row") ? 1 : node.querySelectorAll(".message-row").length;
        });
      }
    });
    w.__watch.observe(document.querySelector(".message-scroll")!, { childList: true, subtree: true });
  });
  return () => page.evaluate(() => (window as unknown as { __added: number }).__added);
}

/** The page, started on an empty folder beside an inbox of `rows` messages. */
async function openPage(context: Awaited<ReturnType<typeof launchChromium>>["context"], origin: string, rows: number) {
  const page = await context.newPage();
  await page.addInitScript(installAfterPaint);
  await page.addInitScript(installScriptedShell, { rows, older: OLDER, now: NOW, startIn: "Archive" });
  await page.goto(`${origin}/`);
  await page.waitForFunction(() => window.__shell.pendingRefreshes() > 0);
  await page.evaluate(() => window.__shell.answerRefresh());
  await page.locator(".empty-list").waitFor();
  await page.evaluate(() => document.fonts.ready);
  return page;
}

/** Opens the inbox: from the moment its cached messages are handed over to the frame that shows its rows. */
async function firstRender(page: Page) {
  const open = (label: string) =>
    page.evaluate(async (label) => {
      const row = [...document.querySelectorAll<HTMLElement>(".primary-nav .nav-row")].find((r) => r.textContent?.includes(label))!;
      const shown = new Promise<void>((resolve) => {
        const observer = new MutationObserver(() => {
          if (document.querySelector(label === "Inbox" ? ".message-row" : ".skeleton-list, .empty-list")) {
            observer.disconnect();
            resolve();
          }
        });
        observer.observe(document.body, { childList: true, subtree: true });
      });
      row.click();
      await shown;
      return (await window.__afterPaint()) - window.__shell.handedOver;
    }, label);
  if (await page.locator(".message-row").count()) {
    await open("Archive");
    await page.evaluate(() => window.__afterPaint());
  }
  return open("Inbox");
}

/** Times one refresh answer until its frame is painted; `change` runs on the server side first. */
async function timedRefresh(page: Page, change: () => Promise<unknown>) {
  await page.waitForFunction(() => !document.querySelector(".list-refresh")!.hasAttribute("disabled") || window.__shell.pendingRefreshes() > 0);
  if ((await page.evaluate(() => window.__shell.pendingRefreshes())) === 0) await page.locator(".list-refresh").click();
  await page.waitForFunction(() => window.__shell.pendingRefreshes() > 0);
  await change();
  const added = await watchRows(page);
  const ms = await page.evaluate(async () => {
    const start = performance.now();
    window.__shell.answerRefresh();
    // The answer lands after a few promise steps; then one frame shows it.
    await new Promise((resolve) => setTimeout(resolve, 0));
    return (await window.__afterPaint()) - start;
  });
  return { ms, recreated: await added() };
}

async function scrollFrames(page: Page) {
  return page.evaluate(async (frames) => {
    const scroll = document.querySelector(".message-scroll")!;
    scroll.scrollTop = 0;
    const deltas: number[] = [];
    let last = 0;
    const step = Math.max(200, scroll.clientHeight / 2);
    await new Promise<void>((resolve) => {
      let n = 0;
      const frame = (time: number) => {
        if (last) deltas.push(time - last);
        last = time;
        // Down half a screen a frame, then back up: a fast flick each way.
        scroll.scrollTop += n < frames / 2 ? step : -step;
        if (++n <= frames) requestAnimationFrame(frame);
        else resolve();
      };
      requestAnimationFrame(frame);
    });
    return deltas;
  }, SCROLL_FRAMES);
}

/** One screen of the rows the page shows, and the page around them with the list emptied. */
async function snapshot(page: Page) {
  return page.evaluate(() => {
    const scroll = document.querySelector(".message-scroll")!;
    const view = scroll.getBoundingClientRect();
    const screen = document.createElement("div");
    for (const group of scroll.querySelectorAll(".message-group")) {
      const rows = [...group.querySelectorAll(".message-row")].filter((row) => {
        const box = row.getBoundingClientRect();
        return box.bottom > view.top && box.top < view.bottom;
      });
      if (!rows.length) continue;
      const section = document.createElement("section");
      section.className = "message-group";
      section.append(group.querySelector(".message-group-label")!.cloneNode(true), ...rows.map((r) => r.cloneNode(true)));
      screen.append(section);
    }
    const shell = document.documentElement.cloneNode(true) as HTMLElement;
    shell.querySelectorAll("script").forEach((s) => s.remove());
    shell.querySelector(".message-scroll")!.innerHTML = "";
    return { rows: screen.innerHTML, count: screen.querySelectorAll(".message-row").length, document: `<!doctype html>${shell.outerHTML}` };
  });
}

async function staticBaseline(page: Page, origin: string, shot: Awaited<ReturnType<typeof snapshot>>) {
  await page.route(`${origin}/baseline`, (route) => route.fulfill({ status: 200, contentType: "text/html", body: shot.document }));
  await page.goto(`${origin}/baseline`);
  await page.evaluate(() => document.fonts.ready);
  const times: number[] = [];
  for (let i = 0; i < REPETITIONS; i++) {
    times.push(
      await page.evaluate(
        async (rows) => {
          const scroll = document.querySelector(".message-scroll")!;
          scroll.innerHTML = "";
          await window.__afterPaint();
          await window.__afterPaint();
          const start = performance.now();
          scroll.innerHTML = rows;
          return (await window.__afterPaint()) - start;
        },
        shot.rows,
      ),
    );
  }
  return median(times);
}

async function main() {
  ensureBuilt();
  const server = await serveFolder(distRoot);
  const browser = await launchChromium();
  const failures: string[] = [];
  let ratio = 0;
  try {
    for (const size of SIZES) {
      const page = await openPage(browser.context, server.origin, size);
      const firsts: number[] = [];
      for (let i = 0; i < REPETITIONS; i++) firsts.push(await firstRender(page));
      const shot = await snapshot(page);
      const unchanged = await timedRefresh(page, async () => undefined);
      const flagged = await timedRefresh(page, () =>
        page.evaluate(() => {
          const uid = Number(document.querySelector(".message-row .message-subject")!.textContent!.replace("Subject ", ""));
          window.__shell.flipRead(uid);
        }),
      );
      await page.evaluate(() => {
        const scroll = document.querySelector(".message-scroll")!;
        scroll.scrollTop = scroll.scrollHeight;
      });
      await page.locator(".load-older-button").waitFor();
      const added = await watchRows(page);
      const older = await page.evaluate(async () => {
        const before = document.querySelector(".message-row")!.getAttribute("aria-setsize");
        const start = performance.now();
        (document.querySelector(".load-older-button") as HTMLButtonElement).click();
        while (document.querySelector(".message-row")!.getAttribute("aria-setsize") === before) {
          await new Promise((resolve) => setTimeout(resolve, 0));
        }
        return (await window.__afterPaint()) - start;
      });
      const olderRows = await added();
      const frames = await scrollFrames(page);
      const inPage = await page.evaluate(() => document.querySelectorAll(".message-row").length);
      const baseline = await staticBaseline(page, server.origin, shot);
      await page.close();

      const first = median(firsts);
      const p95 = percentile(frames, 0.95);
      console.log(
        `${size} rows: first render ${first.toFixed(1)} ms (one screen of ${shot.count} rows as static markup ${baseline.toFixed(1)} ms, ` +
          `ratio ${(first / baseline).toFixed(2)}); no-change refresh ${unchanged.ms.toFixed(1)} ms, ${unchanged.recreated} rows re-created; ` +
          `one-flag refresh ${flagged.ms.toFixed(1)} ms, ${flagged.recreated} re-created; load older ${older.toFixed(1)} ms, ` +
          `${olderRows} rows made; scroll frames p95 ${p95.toFixed(1)} ms (max ${Math.max(...frames).toFixed(1)}); ${inPage} rows in the page`,
      );
      if (unchanged.recreated !== 0) failures.push(`${size} rows: a no-change refresh re-created ${unchanged.recreated} rows`);
      if (p95 > 20) failures.push(`${size} rows: scroll frames p95 ${p95.toFixed(1)} ms > 20 ms`);
      if (size === 50_000) ratio = first / baseline;
    }
  } finally {
    await browser.close();
    await server.close();
  }
  if (ratio > 2) failures.push(`first render at 50,000 rows is ${ratio.toFixed(2)} x the one-screen baseline (goal <= 2)`);
  for (const failure of failures) console.log(`missed: ${failure}`);
  console.log(`ratio ${ratio.toFixed(2)} (first render at 50,000 rows against one static screen; goal <= 2)`);
  process.exit(failures.length ? 1 : 0);
}

void main();
