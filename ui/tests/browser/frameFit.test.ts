import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { launchChromium, type Browser } from "./support/browser";
import { buildTestScript } from "./support/build";

// The reader's message frame alone in Chromium: each letter ends with the frame
// as tall as the letter and the letter no wider than the frame. The desktop
// window's engine is the road test's to show; this one runs beside the preview.
let browser: Browser;
let page: Page;
// A 1 × 1 PNG answered for every remote picture once the user allows them.
const PIXEL = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=", "base64");

beforeAll(async () => {
  const script = await buildTestScript("frameFitEntry.tsx");
  browser = await launchChromium();
  page = await browser.context.newPage();
  await page.route(/img\.example/, (route) => route.fulfill({ status: 200, contentType: "image/png", body: PIXEL }));
  await page.setContent("<!doctype html><title>frame fit</title>");
  await page.addScriptTag({ content: script });
});

afterAll(async () => {
  await browser?.close();
});

interface Fitted {
  frame: number;
  end: number;
  scroll: [number, number, number];
  cut: string[];
  scale: string;
  boxes: number[][];
}

/** Opens the letter (or, with `consent`, loads its pictures), lets it grow `steps` times after the frame grew, and reads it once settled. */
async function fitted(html: string, consent: boolean, steps = 0): Promise<Fitted> {
  return page.evaluate(
    async ({ html, consent, steps }) => {
      const w = window as unknown as { showLetter(html: string): void; allowImages(): void };
      const frame = () => document.querySelector("iframe.email-frame") as HTMLIFrameElement;
      if (consent) w.allowImages();
      else w.showLetter(html);
      const nextFrames = (count: number) => new Promise<void>((done) => { const next = () => (--count ? requestAnimationFrame(next) : done()); requestAnimationFrame(next); });
      await new Promise((done) => setTimeout(done, 200));
      while (!frame().contentDocument?.getElementById("end")) await nextFrames(1);
      // Grows the letter by a line each time the frame grew, as a letter laid out in steps does.
      let grown = 0;
      const stepper = new ResizeObserver(() => {
        const grow = frame().contentDocument?.getElementById("grow");
        if (!grow || grown >= steps) return;
        grown += 1;
        grow.insertAdjacentHTML("beforeend", '<p style="margin:0;height:30px">Step</p>');
      });
      stepper.observe(frame());
      let last = "";
      for (let same = 0; same < 20; ) {
        await nextFrames(3);
        const now = `${frame().style.height} ${grown}`;
        same = now === last ? same + 1 : 0;
        last = now;
      }
      await new Promise((done) => setTimeout(done, 700));
      stepper.disconnect();
      const doc = frame().contentDocument!;
      const root = doc.documentElement;
      return {
        frame: frame().clientHeight,
        end: Math.round(doc.getElementById("end")!.getBoundingClientRect().bottom),
        scroll: [root.scrollWidth, root.clientWidth, root.scrollHeight] as [number, number, number],
        cut: Array.from(doc.body.querySelectorAll("*"))
          .filter((e) => e.getBoundingClientRect().right > root.clientWidth + 0.5)
          .map((e) => e.tagName),
        scale: doc.body.style.transform,
        boxes: Array.from(doc.querySelectorAll(".image-placeholder, img[src]"), (e) => {
          const box = e.getBoundingClientRect();
          return [Math.round(box.width), Math.round(box.height)];
        }),
      };
    },
    { html, consent, steps },
  );
}

const at = (name: string) => `https://img.example/${name}`;
const WORDS = Array.from({ length: 6 }, (_, n) => `<p>Paragraph ${n + 1} of the letter, long enough to wrap in the reader.</p>`).join("");

describe("the message frame fitted to its letter", () => {
  it("ends as tall as each letter and no wider than the frame, before and after consent", async () => {
    const cases: [string, string, number, boolean][] = [
      ["laid out in steps", `<h1>Spring</h1>${WORDS}<p><img src="${at("hero.png")}"></p><div id="grow"></div><p id="end">End.</p>`, 4, false],
      [
        "sized to its window",
        `<style>html,body{height:100%}</style><table width="100%" height="100%" cellpadding="0"><tr><td valign="top">${WORDS}<div id="grow"></div><p id="end">End.</p></td></tr></table>`,
        4,
        false,
      ],
      [
        "a table whose cells cannot narrow",
        `<table width="1200"><tr><td nowrap>A cell that never wraps, wider than any reader, and more words</td><td style="min-width:520px"><img src="${at("w.png")}" width="200" height="100"></td></tr></table>${WORDS}<p id="end">End.</p>`,
        0,
        true,
      ],
      [
        "fixed widths that capping narrows",
        `<table width="960" cellpadding="0"><tr>${`<td width="320"><img src="${at("r.png")}" width="320" height="160"></td>`.repeat(3)}</tr></table>` +
          `<table width="100%" cellpadding="0"><tr><td><table width="800"><tr><td>Held to the frame.</td></tr></table></td></tr></table><p id="end">End.</p>`,
        0,
        false,
      ],
    ];
    for (const [name, html, steps, drawnSmaller] of cases) {
      for (const consent of [false, true]) {
        const result = await fitted(html, consent, steps);
        const label = `${name}${consent ? " after consent" : ""}: ${JSON.stringify(result)}`;
        expect(result.scroll[0], label).toBeLessThanOrEqual(result.scroll[1]);
        expect(result.cut, label).toEqual([]);
        expect(result.scroll[2], label).toBeLessThanOrEqual(result.frame);
        expect(result.frame - result.end, label).toBeGreaterThanOrEqual(0);
        expect(result.frame - result.end, label).toBeLessThanOrEqual(40);
        expect(result.scale.startsWith("scale("), label).toBe(drawnSmaller);
      }
    }
  });

  it("gives a blocked picture's box the room the picture takes", async () => {
    const html =
      `<table cellpadding="0"><tr>${`<td width="320"><img src="${at("r.png")}" width="320" height="160"></td>`.repeat(3)}</tr></table>` +
      `<p><img src="${at("i.png")}" width="24" height="24"><img src="${at("pixel.png")}" width="1" height="1"></p><p id="end">End.</p>`;
    const blocked = await fitted(html, false);
    const loaded = await fitted(html, true);
    expect(blocked.boxes).toEqual(loaded.boxes);
    expect(blocked.boxes.slice(3)).toEqual([[24, 24], [1, 1]]);
  });

  it("keeps a letter that follows its window at one height", async () => {
    const cases: [string, string][] = [
      ["a block of the window's height", `<div style="min-height:100vh">${WORDS}<p id="end">End.</p></div>`],
      ["a heading above it", `<h1>Head</h1><div style="height:100vh">${WORDS}<p id="end">End.</p></div>`],
      ["two of them", `<div style="height:100vh">One</div><div style="height:100vh">Two<p id="end">End.</p></div>`],
    ];
    for (const [name, html] of cases) {
      const first = await fitted(html, false);
      const again = await fitted(html, true);
      expect(first.frame, name).toBeLessThan(2000);
      // The same letter, its document loaded afresh, settles at the same height.
      expect(again.frame, name).toBe(first.frame);
    }
  });
});
