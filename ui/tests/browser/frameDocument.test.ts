import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { Window } from "happy-dom";
import type { Page } from "playwright-core";
import { framePolicy, type EmailDocument } from "../../src/views/reader/emailDocument";
import { launchChromium, type Browser } from "./support/browser";
import { buildTestScript } from "./support/build";

// The sanitizer needs a real DOM: the builder runs in Chromium, the answer is read here.
let browser: Browser;
let page: Page;
const parser = new new Window().DOMParser();
// A 1 × 1 PNG answered for the remote images a test lets through.
const PIXEL = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=", "base64");

beforeAll(async () => {
  const script = await buildTestScript("frameDocumentEntry.ts");
  browser = await launchChromium();
  page = await browser.context.newPage();
  await page.setContent("<!doctype html><title>frame document</title>");
  await page.addScriptTag({ content: script });
});

afterAll(async () => {
  await browser?.close();
});

const body = async (html: string | null, text: string | null = null, allowRemote = false, accent = "#4b8fc9") => {
  const built = await page.evaluate(
    (args) => (window as unknown as { buildEmailDocument: (...a: unknown[]) => EmailDocument }).buildEmailDocument(...args),
    [html, text, allowRemote, accent] as const,
  );
  const doc = parser.parseFromString(built.document, "text/html") as unknown as Document;
  return { ...built, doc };
};

// A square picture: its own shape must not win over the attributes'.
const SQUARE = "data:image/gif;base64,R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==";

/**
 * Loads a frame document into a frame 400px wide inside (its body keeps 1px of
 * padding) and reads the drawn size of the elements with these ids, or of the
 * element matching `before` just ahead of each; `hidden` counts the images not drawn.
 */
async function drawnBoxes(srcdoc: string, ids: string[], before?: string) {
  return page.evaluate(
    async ({ srcdoc, ids, before }) => {
      const frame = document.createElement("iframe");
      frame.style.cssText = "width:402px;height:600px;border:0";
      const loaded = new Promise((done) => (frame.onload = done));
      frame.srcdoc = srcdoc;
      document.body.append(frame);
      await loaded;
      const doc = frame.contentDocument!;
      await Promise.all(Array.from(doc.images, (img) => img.decode().catch(() => undefined)));
      const sizes: Record<string, unknown> = {};
      for (const id of ids) {
        let target = doc.getElementById(id)!;
        if (before) target = target.previousElementSibling as HTMLElement;
        if (before && !target.matches(before)) throw new Error(`no ${before} before #${id}`);
        const box = target.getBoundingClientRect();
        sizes[id] = [Math.round(box.width * 10) / 10, Math.round(box.height * 10) / 10];
      }
      sizes.natural = Array.from(doc.images, (img) => img.naturalWidth).filter(Boolean);
      sizes.hidden = Array.from(doc.images).filter((img) => !img.getClientRects().length).length;
      frame.remove();
      return sizes;
    },
    { srcdoc, ids, before },
  );
}

describe("the message frame document", async () => {
  it("removes scripts, handlers, forms, frames and script addresses", async () => {
    const { doc } = await body(
      `<p onclick="steal()">Hi</p><script>steal()</script><img src="data:image/png;base64,AA" onerror="steal()">` +
        `<form action="https://evil.example"><input name="q"><button>Go</button></form>` +
        `<iframe srcdoc="<script>steal()</script>"></iframe><object data="x"></object><embed src="x">` +
        `<svg><script>steal()</script></svg><a href="javascript:steal()">bad</a><base href="https://evil.example/">` +
        `<meta http-equiv="refresh" content="0;url=https://evil.example"><link rel="stylesheet" href="https://evil.example/s.css">`,
    );
    const markup = doc.body.innerHTML;
    for (const gone of ["script", "form", "input", "button", "iframe", "object", "embed", "svg", "base", "link"]) {
      expect(doc.body.querySelector(gone), gone).toBeNull();
    }
    expect(doc.head.querySelectorAll("meta")).toHaveLength(3);
    expect(markup).not.toMatch(/onclick|onerror|javascript:|srcdoc|steal/);
    expect(doc.querySelector("p")?.textContent).toBe("Hi");
  });

  it("keeps the message's own styles and layout attributes", async () => {
    const { doc } = await body(
      `<style>.x{color:red}</style><center><font color="red">Sale</font></center>` +
        `<table width="900" cellpadding="4" bgcolor="#eee"><tr><td valign="top" style="width:900px">Cell</td></tr></table>`,
    );
    expect(doc.body.querySelector("style")?.textContent).toBe(".x{color:red}");
    expect(doc.body.querySelector("center font")?.textContent).toBe("Sale");
    const table = doc.querySelector("table")!;
    expect([table.getAttribute("width"), table.getAttribute("cellpadding"), table.getAttribute("bgcolor")]).toEqual(["900", "4", "#eee"]);
    expect(doc.querySelector("td")?.getAttribute("style")).toBe("width:900px");
  });

  it("holds back remote images until allowed and counts them", async () => {
    const html =
      `<img src="https://img.example/a.png"><img src="http://img.example/b.png" alt="Logo">` +
      `<img src="data:image/png;base64,AA"><img src="HTTPS://img.example/c.png"><img>`;
    const blocked = await body(html);
    // The plain http one is held back too, but the page refuses it even once allowed.
    expect(blocked.blocked).toBe(2);
    const images = Array.from(blocked.doc.querySelectorAll("img"));
    expect(images.map((img) => [img.getAttribute("src"), img.dataset.blockedSrc ?? null, img.getAttribute("alt")])).toEqual([
      [null, "https://img.example/a.png", "Blocked remote image"],
      [null, "http://img.example/b.png", "Logo"],
      ["data:image/png;base64,AA", null, null],
      [null, "HTTPS://img.example/c.png", "Blocked remote image"],
      [null, null, null],
    ]);
    expect(images.every((img) => img.getAttribute("referrerpolicy") === "no-referrer" && img.getAttribute("loading") === "lazy")).toBe(true);
    expect(images[0].className).toBe("blocked-image");

    const allowed = await body(html, null, true);
    expect(allowed.blocked).toBe(0);
    // Set only once the frame has loaded, so that the engine fetches it once.
    expect(allowed.doc.querySelector("img")?.getAttribute("src")).toBeNull();
    expect(allowed.doc.querySelector("img")?.getAttribute("data-load-src")).toBe("https://img.example/a.png");
    expect(allowed.doc.querySelector('meta[http-equiv="Content-Security-Policy"]')?.getAttribute("content")).toBe(framePolicy(true));
  });

  it("draws an image at the shape of its width and height, and scales one wider than the frame down keeping it", async () => {
    const { document: markup } = await body(
      `<img id="spacer" src="${SQUARE}" width="120" height="40">` +
        `<img id="wide" src="${SQUARE}" width="800px" height="200" style="border:0">` +
        `<img id="free" src="${SQUARE}" width="50">`,
    );
    const drawn = await drawnBoxes(markup, ["spacer", "wide", "free"]);
    expect(drawn).toEqual({ spacer: [120, 40], wide: [400, 100], free: [50, 50], natural: [1, 1, 1], hidden: 0 });
  });

  it("shows one box of the picture's size, with its words, for each picture not shown", async () => {
    const html =
      `<img id="logo" src="https://img.example/logo.png" alt="Logo" width="120" height="40">` +
      `<img id="hero" src="https://img.example/hero.png" width="800" height="200">` +
      `<img id="plain" src="http://img.example/plain.png" width="200" height="60"><img id="inline" src="${SQUARE}">`;
    const placeholders = async (allowRemote: boolean) => {
      const { doc, document: markup } = await body(html, null, allowRemote);
      const boxes = Array.from(doc.querySelectorAll(".image-placeholder"), (box) => [box.nextElementSibling?.id, box.textContent]);
      const srcs = Array.from(doc.querySelectorAll("img"), (img) => img.getAttribute("src") ?? img.getAttribute("data-load-src"));
      return { boxes, srcs, markup };
    };

    const blocked = await placeholders(false);
    expect(blocked.boxes).toEqual([
      ["logo", "Logo"],
      ["hero", "Blocked remote image"],
      ["plain", "Blocked remote image"],
    ]);
    // Only the placeholders take room: the held-back pictures themselves are not drawn.
    const drawn = await drawnBoxes(blocked.markup, ["logo", "hero"], ".image-placeholder");
    expect([drawn.logo, drawn.hero, drawn.hidden]).toEqual([[120, 40], [400, 100], 3]);

    // Once allowed, https pictures load; the page still refuses plain http ones, and says so.
    const allowed = await placeholders(true);
    expect(allowed.boxes).toEqual([["plain", "Image not loaded (insecure address)"]]);
    expect(allowed.srcs).toEqual(["https://img.example/logo.png", "https://img.example/hero.png", null, SQUARE]);
  });

  const REMOTE_EVERYWHERE =
    `<img srcset="https://img.example/a.png 1x, https://img.example/a2.png 2x">` +
    `<img src="data:image/png;base64,AA" srcset="https://img.example/b.png 2x,data:image/png;base64,AA 1x">` +
    `<picture><source srcset="https://img.example/c.webp" type="image/webp"><img src="https://img.example/c.png"></picture>` +
    `<table background="https://img.example/bg.png"><tr><td>cell</td></tr></table>` +
    `<div style="background:url('https://img.example/d.png') no-repeat; color: red">d</div>` +
    `<div style="background-image:url(data:image/png;base64,AA)">e</div>` +
    `<style>.h{background:url("https://img.example/e.png")} .k{background:url( HTTP://img.example/f.png )}</style><p class="h k">f</p>`;

  it("counts and holds back remote sources in srcset, background attributes and CSS, and keeps data addresses", async () => {
    const { doc, blocked } = await body(REMOTE_EVERYWHERE);
    // A picture element is one picture; the plain http sheet image never loads.
    expect(blocked).toBe(6);
    const attributes = Array.from(doc.body.querySelectorAll("*")).flatMap((el) =>
      Array.from(el.attributes).filter((a) => !a.name.startsWith("data-blocked-")).map((a) => a.value),
    );
    const sheets = Array.from(doc.body.querySelectorAll("style")).map((style) => style.textContent);
    expect([...attributes, ...sheets].filter((value) => /img\.example/i.test(value!))).toEqual([]);
    expect(doc.querySelectorAll("img")[1].getAttribute("src")).toBe("data:image/png;base64,AA");
    expect(doc.querySelectorAll("div")[0].getAttribute("style")).toBe("background:none no-repeat; color: red");
    expect(doc.querySelectorAll("div")[1].getAttribute("style")).toBe("background-image:url(data:image/png;base64,AA)");
    expect(doc.querySelectorAll("img.blocked-image")).toHaveLength(3);

    const allowed = await body(REMOTE_EVERYWHERE, null, true);
    expect(allowed.blocked).toBe(0);
    expect(allowed.doc.querySelector("table")?.getAttribute("background")).toBe("https://img.example/bg.png");
    expect(allowed.doc.body.querySelector("style")?.textContent).toContain('url("https://img.example/e.png")');
  });

  it("counts each picture that consent fetches once, and nothing that never loads", async () => {
    const at = (name: string) => `https://img.example/${name}`;
    const cases: [string, string, number][] = [
      ["image-set with bare strings", `<div style="background-image:image-set('${at("a.png")}' 1x, "${at("a2.png")}" 2x)">x</div>`, 1],
      ["-webkit-image-set and url()", `<div style="background:-webkit-image-set(url(${at("a.png")}) 1x)">x</div>`, 1],
      ["escaped url(", `<div style="background:\\75 rl(${at("a.png")})">x</div><div style="background:U\\RL(${at("b.png")})">y</div>`, 2],
      ["escapes inside the address", `<div style="background:url(https\\3a //img.example/a.png)">x</div>`, 1],
      ["a commented-out url()", `<div style="/* url(${at("a.png")}) */ color: red">x</div>`, 0],
      // Each element fetches its own copy.
      ["the same picture twice", `<img src="${at("a.png")}"><img src=" ${at("a.png")}">`, 2],
      ["a video poster", `<video poster="${at("poster.png")}"></video>`, 1],
      ["media sources never load", `<video src="${at("m.webm")}"><source src="${at("m.mp4")}"><track src="${at("t.vtt")}"></video><audio src="${at("s.ogg")}"></audio>`, 0],
      ["picture with its sources", `<picture><source srcset="${at("p.webp")} 1x"><source srcset="${at("p.avif")}"><img src="${at("p.png")}"></picture>`, 1],
      [
        "@import and @font-face never load",
        `<style>@import url("${at("s.css")}"); @import '${at("t.css")}'; @font-face { font-family: X; src: url(${at("f.woff")}) } ` +
          `@media screen { .a { background: url(${at("m.png")}) } } .b { background: url(${at("b.png")}) }</style><p class="a b">x</p>`,
        2,
      ],
      ["plain http and relative addresses never load", `<img src="http://img.example/a.png"><img src="/b.png"><div style="background:url(//img.example/c.png)">x</div>`, 0],
    ];
    for (const [name, html, count] of cases) {
      const { blocked, doc } = await body(html);
      expect(blocked, name).toBe(count);
      // Whatever is counted or not, nothing remote is left to load.
      const left = Array.from(doc.body.querySelectorAll("*")).flatMap((el) =>
        Array.from(el.attributes).filter((a) => !a.name.startsWith("data-blocked-")).map((a) => a.value),
      );
      const sheets = Array.from(doc.body.querySelectorAll("style"), (style) => style.textContent ?? "");
      const uncommented = [...left, ...sheets].map((value) => value.replace(/\/\*[\s\S]*?\*\//g, ""));
      expect(uncommented.filter((value) => /img\.example|\.png|\\/i.test(value)), name).toEqual([]);
    }
  });

  it("lets the frame request none of them until the user allows remote images", async () => {
    const requested: string[] = [];
    await page.route(/img\.example/, (route) => {
      requested.push(route.request().url());
      return route.fulfill({ status: 200, contentType: "image/png", body: PIXEL });
    });
    const show = async (allowRemote: boolean) => {
      const built = await page.evaluate(
        (args) => (window as unknown as { buildEmailDocument: (...a: unknown[]) => EmailDocument }).buildEmailDocument(...args),
        [REMOTE_EVERYWHERE, null, allowRemote, "#4b8fc9"] as const,
      );
      await page.evaluate((document) => {
        const frame = Object.assign(window.document.createElement("iframe"), { srcdoc: document, width: "800", height: "600" });
        frame.setAttribute("sandbox", "allow-same-origin");
        window.document.body.replaceChildren(frame);
        return new Promise((resolve) =>
          frame.addEventListener("load", () => resolve((window as unknown as { loadDeferredSources: (d: Document) => void }).loadDeferredSources(frame.contentDocument!)), {
            once: true,
          }),
        );
      }, built.document);
      await page.waitForTimeout(400);
    };
    await show(false);
    expect(requested).toEqual([]);
    await show(true);
    await expect.poll(() => requested.filter((url) => url.startsWith("https:")).length).toBeGreaterThan(0);
    await page.waitForTimeout(400);
    // Each picture once.
    expect(requested.length).toBe(new Set(requested).size);
    await page.unroute(/img\.example/);
  });

  // How often the real engine fetches is the desktop road test's to show; here, that the rebuilt pictures choose alike.
  it("gives each picture its addresses so that it chooses as the message's own markup would", async () => {
    await page.route(/img\.example/, (route) => route.fulfill({ status: 200, contentType: "image/png", body: PIXEL }));
    const at = (name: string) => `https://img.example/${name}`;
    const cases: [string, string][] = [
      ["src only", `<img src="${at("a.png")}">`],
      ["srcset with its own 1x", `<img srcset="${at("b1.png")} 1x, ${at("b2.png")} 2x" src="${at("b-src.png")}">`],
      ["srcset without a 1x", `<img srcset="${at("c2.png")} 2x" src="${at("c src.png")}">`],
      ["srcset in widths", `<img srcset="${at("d-wide.png")} 800w" sizes="400px" src="${at("d-src.png")}">`],
      ["picture whose source matches", `<picture><source srcset="${at("e.png")}"><img src="${at("e-fallback.png")}"></picture>`],
      ["picture whose source never matches", `<picture><source media="print" srcset="${at("f.png")}"><img srcset="${at("f-own.png")} 1x" src="${at("f-src.png")}"></picture>`],
    ];
    const chosen = (markup: string, load: boolean) =>
      page.evaluate(
        ({ markup, load }) => {
          const frame = Object.assign(window.document.createElement("iframe"), { srcdoc: markup, width: "800", height: "600" });
          frame.setAttribute("sandbox", "allow-same-origin");
          window.document.body.replaceChildren(frame);
          return new Promise<string[]>((resolve) =>
            frame.addEventListener("load", () => {
              const doc = frame.contentDocument!;
              if (load) (window as unknown as { loadDeferredSources: (d: Document) => void }).loadDeferredSources(doc);
              const images = Array.from(doc.querySelectorAll("img"));
              Promise.all(images.map((img) => img.decode().catch(() => undefined))).then(() =>
                resolve(images.map((img) => img.currentSrc)),
              );
            }, { once: true }),
          );
        },
        { markup, load },
      );
    for (const [name, html] of cases) {
      const built = await page.evaluate(
        (args) => (window as unknown as { buildEmailDocument: (...a: unknown[]) => EmailDocument }).buildEmailDocument(...args),
        [html, null, true, "#4b8fc9"] as const,
      );
      const own = await chosen(`<!doctype html><body>${html}</body>`, false);
      const loaded = await chosen(built.document, true);
      expect(own.every((address) => address.startsWith("https://img.example/")), name).toBe(true);
      expect(loaded, name).toEqual(own);
    }
    await page.unroute(/img\.example/);
  });

  it("leaves only web and mail links and map areas as links, each aimed at the frame itself", async () => {
    const { doc } = await body(
      `<a href=" https://shop.example/a " target="_blank">web</a><a href="MAILTO:ada@mail.example" target="_top">mail</a>` +
        `<a href="tel:+100">call</a><a href="/relative">rel</a><a href="file:///etc/passwd">file</a><a>none</a>` +
        `<map name="m"><area href="relative.html"><area href="?q=x"><area href="https://shop.example/b" target="_blank"></map>`,
    );
    const links = Array.from(doc.querySelectorAll("a, area"));
    expect(links.map((a) => a.getAttribute("href"))).toEqual([
      "https://shop.example/a", "MAILTO:ada@mail.example", null, null, null, null, null, null, "https://shop.example/b",
    ]);
    expect(links.every((a) => !a.hasAttribute("target"))).toBe(true);
    expect(links[0].getAttribute("rel")).toBe("noopener noreferrer");
  });

  it("wraps text mail, and fills an empty message", async () => {
    expect((await body(null, "Line <b>one</b>\nhttps://a.example")).doc.body.textContent).toContain("Line <b>one</b>");
    expect((await body("  ", null)).doc.body.textContent).toBe("This message has no content.");
    expect((await body(null, "")).doc.body.textContent).toBe("This message has no content.");
  });

  it("states a policy without scripts or connections, and only a valid accent in its style", async () => {
    expect(framePolicy(false)).toBe(
      "default-src 'none'; img-src data: blob:; style-src 'unsafe-inline'; font-src data:; script-src 'none'; media-src data:; connect-src 'none';",
    );
    const style = async (accent: string) => (await body("<p>x</p>", null, false, accent)).doc.head.querySelector("style")!.textContent!;
    expect(await style("#4b8fc9")).toContain("--email-accent:#4b8fc9}");
    expect(await style("red;}</style><script>x()</script>")).toContain("--email-accent:#df6155}");
  });
});
