import { mkdirSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { ensureBuilt, distRoot } from "./support/build";
import { serveFolder, type StaticServer } from "./support/staticServer";
import { launchChromium, type Browser } from "./support/browser";
import { framePolicy } from "../../src/views/reader/emailDocument";

const artifacts = new URL("../../test-artifacts/", import.meta.url).pathname;

let server: StaticServer;
let browser: Browser;

beforeAll(async () => {
  ensureBuilt();
  server = await serveFolder(distRoot);
  browser = await launchChromium();
  mkdirSync(artifacts, { recursive: true });
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

interface Watched {
  page: Page;
  problems: string[];
  requests: string[];
}

/** A fresh page that records policy violations, script errors and every request it makes. */
async function openPage(init?: () => void): Promise<Watched> {
  const page = await browser.context.newPage();
  const problems: string[] = [];
  const requests: string[] = [];
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(`console: ${message.text()}`);
  });
  page.on("request", (request) => requests.push(request.url()));
  await page.addInitScript(() => {
    document.addEventListener("securitypolicyviolation", (event) => {
      (window as unknown as { __violations: string[] }).__violations ??= [];
      (window as unknown as { __violations: string[] }).__violations.push(`${event.violatedDirective} ${event.blockedURI}`);
    });
  });
  if (init) await page.addInitScript(init);
  return { page, problems, requests };
}

async function violations(page: Page): Promise<string[]> {
  return page.evaluate(() => (window as unknown as { __violations?: string[] }).__violations ?? []);
}

const REMOTE_IMAGE = "https://images.lantern-weekly.example/loaf.jpg";
// A 1 × 1 PNG served in place of every remote image the test lets through.
const PIXEL = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=", "base64");

describe("the page in preview mode", () => {
  let watched: Watched;
  const foreign: string[] = [];
  const rows = () => watched.page.locator(".message-row");
  const frame = () => watched.page.frameLocator("iframe.email-frame");
  const openRow = async (subject: string) => {
    await rows().filter({ has: watched.page.locator(".message-subject", { hasText: subject }) }).first().click();
    await watched.page.locator(".reader-subject", { hasText: subject }).waitFor();
  };
  const key = async (name: string) => {
    await watched.page.keyboard.press(name);
    await watched.page.waitForTimeout(60);
  };

  beforeAll(async () => {
    // Nothing may leave the machine: foreign addresses are answered here or refused.
    await browser.context.route(
      (url) => !url.href.startsWith(server.origin),
      (route) => {
        foreign.push(route.request().url());
        return route.request().url() === REMOTE_IMAGE
          ? route.fulfill({ status: 200, contentType: "image/png", body: PIXEL })
          : route.abort();
      },
    );
    // Count every look at the bridge's name: the mode check reads it once, a call would read it again.
    watched = await openPage(() => {
      let reads = 0;
      Object.defineProperty(window, "__QUIBEL__", {
        configurable: true,
        get() {
          reads += 1;
          return undefined;
        },
      });
      Object.defineProperty(window, "__bridgeReads", { get: () => reads });
    });
    await watched.page.goto(`${server.origin}/`);
    await watched.page.locator(".app.ready .message-row").first().waitFor();
  });

  afterAll(async () => {
    await browser.context.unrouteAll();
  });

  it("loads the sample account with the platform web-preview and never reaches for the bridge", async () => {
    const { page } = watched;
    await expect.poll(() => rows().count()).toBe(15);
    expect(await page.title()).toBe("(7) Quibel");
    expect(await page.locator(".account-name").textContent()).toBe("Elin Sorvat");
    expect(await rows().first().locator(".message-sender").textContent()).toBe("Mara Quellen");
    expect(await page.locator(".list-title-copy h1").textContent()).toBe("Inbox");
    expect(await page.locator(".list-title-copy p").textContent()).toBe("7 unread·15 messages");
    expect(await page.evaluate(() => (window as unknown as { __bridgeReads: number }).__bridgeReads)).toBe(1);
    // Everything came from the page's own origin; the window module is for the desktop only.
    expect(watched.requests.filter((url) => !url.startsWith(server.origin))).toEqual([]);
    expect(watched.requests.some((url) => /\/assets\/window-[\w-]+\.js$/.test(url))).toBe(false);
  });

  it("runs under a policy without inline script or eval, with its fonts loaded", async () => {
    const { page } = watched;
    const fontsReady = await page.evaluate(async () => {
      await document.fonts.ready;
      return [document.fonts.check('600 14px "Inter Variable"'), document.fonts.check('700 20px "Manrope Variable"')];
    });
    expect(fontsReady).toEqual([true, true]);
    expect(await violations(page)).toEqual([]);
    expect(watched.problems).toEqual([]);
  });

  it("groups the inbox by day, newest first", async () => {
    const groups = await watched.page.locator(".message-group").evaluateAll((sections) =>
      sections.map((s) => [s.querySelector(".message-group-label")!.textContent, s.querySelectorAll(".message-row").length]),
    );
    expect(groups.slice(0, 4)).toEqual([
      ["Today", 3],
      ["Yesterday", 2],
      ["Earlier this week", 5],
      ["Earlier this month", 3],
    ]);
    expect(groups.reduce((sum, [, n]) => sum + Number(n), 0)).toBe(15);
  });

  it("filters the list by search text and by chip, and typing never triggers shortcuts", async () => {
    const { page } = watched;
    const search = page.locator("#message-search");
    await page.locator(".search-shortcut").waitFor();
    await search.fill("lease");
    await expect.poll(() => rows().count()).toBe(1);
    expect(await rows().first().locator(".message-subject").textContent()).toBe("Lease renewal — signed copy");
    await search.press("j");
    expect(await search.inputValue()).toBe("leasej");
    expect(await page.locator(".reader-empty").count()).toBe(1);
    expect(await page.locator(".empty-list h2").textContent()).toBe("Nothing matches");
    await page.getByRole("button", { name: "Clear search", exact: true }).click();
    await expect.poll(() => rows().count()).toBe(15);
    expect(await page.evaluate(() => document.activeElement?.id)).toBe("message-search");

    const chips = await page.locator(".filter-chip").allTextContents();
    expect(chips).toEqual(["All15", "Unread7", "Starred3", "Files6"]);
    await page.locator(".filter-chip", { hasText: "Unread" }).click();
    await expect.poll(() => rows().count()).toBe(7);
    await page.locator(".filter-chip", { hasText: "All" }).click();
    await expect.poll(() => rows().count()).toBe(15);
  });

  it("shows HTML mail in a sandboxed frame with remote images held back until asked for", async () => {
    const { page } = watched;
    await openRow("This week: slow mornings and quick bread");
    const iframe = page.locator("iframe.email-frame");
    expect(await iframe.getAttribute("sandbox")).toBe("allow-same-origin");
    await frame().locator("h1", { hasText: "Slow mornings, quick bread" }).waitFor();
    // The letter's own markup stays in the frame; the page has only the subject as a heading.
    expect(await page.locator(".reader h1").count()).toBe(1);
    expect(await page.locator(".remote-images-bar span").textContent()).toBe("1 remote image blocked for privacy");
    const image = frame().locator("img");
    expect(await image.getAttribute("src")).toBeNull();
    expect(await image.getAttribute("data-blocked-src")).toBe(REMOTE_IMAGE);
    expect(await image.getAttribute("alt")).toBe("Blocked remote image");
    expect(await image.getAttribute("class")).toBe("blocked-image");
    expect(foreign).toEqual([]);
    // The frame grows to its content rather than scrolling inside itself.
    await expect.poll(async () => (await iframe.boundingBox())!.height, { timeout: 5000 }).toBeGreaterThan(300);
    // Opened unread, so it is marked read and the title follows the inbox count.
    await expect.poll(() => page.title()).toBe("(6) Quibel");
    await page.screenshot({ path: `${artifacts}reader-light.png` });

    await page.getByRole("button", { name: "Load images" }).click();
    await expect.poll(() => page.locator(".remote-images-bar").count()).toBe(0);
    await expect.poll(() => image.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth)).toBe(1);
    expect(foreign).toEqual([REMOTE_IMAGE]);

    // Permission holds for one message only.
    await openRow("Saturday market volunteers");
    await openRow("This week: slow mornings and quick bread");
    expect(await page.locator(".remote-images-bar span").textContent()).toBe("1 remote image blocked for privacy");
    expect(await frame().locator("img").getAttribute("src")).toBeNull();
    expect(await violations(page)).toEqual([]);
  });

  it("keeps one frame document from message to message, and a fresh one with each change of policy", async () => {
    const { page } = watched;
    const iframe = page.locator("iframe.email-frame");
    const height = async () => (await iframe.boundingBox())!.height;
    const policy = () =>
      iframe.evaluate((f: HTMLIFrameElement) => f.contentDocument?.querySelector('meta[http-equiv="Content-Security-Policy"]')?.getAttribute("content"));
    // A mark on the frame's window lasts exactly as long as its document.
    type Marked = { quibelMark?: string };
    const mark = () => iframe.evaluate((f: HTMLIFrameElement) => ((f.contentWindow as unknown as Marked).quibelMark = "kept"));
    const marked = () => iframe.evaluate((f: HTMLIFrameElement) => (f.contentWindow as unknown as Marked).quibelMark ?? null);

    await openRow("This week: slow mornings and quick bread");
    await expect.poll(height, { timeout: 5000 }).toBeGreaterThan(300);
    const long = await height();
    await mark();

    await openRow("Saturday market volunteers");
    await frame().locator("body", { hasText: "We still need two people for the early shift" }).waitFor();
    expect(await marked()).toBe("kept");
    // A shorter message shrinks the frame again.
    await expect.poll(height, { timeout: 5000 }).toBeLessThan(long - 100);

    // Closed, the frame keeps nothing of the message; reopened, it shows it whole.
    await page.locator('.reader-topbar [aria-label="Close message"]').click();
    await expect.poll(() => page.locator(".reader-subject").count()).toBe(0);
    expect(await iframe.evaluate((f: HTMLIFrameElement) => f.contentDocument?.body.childNodes.length)).toBe(0);
    await openRow("This week: slow mornings and quick bread");
    await frame().locator("h1", { hasText: "Slow mornings, quick bread" }).waitFor();
    expect(await marked()).toBe("kept");
    expect(await policy()).toBe(framePolicy(false));

    await page.getByRole("button", { name: "Load images" }).click();
    await expect.poll(marked).toBeNull();
    await expect.poll(policy).toBe(framePolicy(true));
    await mark();
    // The next message gets a document that blocks remote images again.
    await openRow("Winter reading evenings");
    await expect.poll(marked).toBeNull();
    await expect.poll(policy).toBe(framePolicy(false));
    await frame().locator("a", { hasText: "Reserve a seat" }).waitFor();
    expect(await violations(page)).toEqual([]);
  });

  it("gives a letter sized to its window one height, rather than a frame that grows on and on", async () => {
    const { page } = watched;
    const iframe = page.locator("iframe.email-frame");
    const height = async () => (await iframe.boundingBox())!.height;
    await openRow("Saturday market volunteers");
    await frame().locator("body", { hasText: "We still need two people for the early shift" }).waitFor();
    // What a letter whose markup fills its window holds: its height follows the frame's.
    await iframe.evaluate((f: HTMLIFrameElement) =>
      f.contentDocument!.body.insertAdjacentHTML("beforeend", '<div style="min-height:100vh">Unsubscribe</div>'),
    );
    await expect.poll(height, { timeout: 5000 }).toBeGreaterThan(130);
    await page.waitForTimeout(800);
    const settled = await height();
    await page.waitForTimeout(1500);
    expect(await height()).toBe(settled);
    expect(settled).toBeLessThan(600);
  });

  it("opens links from the frame outside the page, and nothing in the frame navigates", async () => {
    const { page } = watched;
    await openRow("Winter reading evenings");
    const link = frame().locator("a", { hasText: "Reserve a seat" });
    expect(await link.getAttribute("href")).toBe("https://quill-ember.example/evenings");
    const popup = browser.context.waitForEvent("page");
    await link.click();
    await (await popup).close();
    expect(foreign).toContain("https://quill-ember.example/evenings");
    expect(page.url()).toBe(`${server.origin}/`);
    expect(await page.locator("iframe.email-frame").count()).toBe(1);
    expect(await page.locator("iframe.email-frame").evaluate((f: HTMLIFrameElement) => f.contentWindow?.location.href)).toBe("about:srcdoc");
  });

  it("changes star and read state on the row at once", async () => {
    const { page } = watched;
    const row = (subject: string) => rows().filter({ has: page.locator(".message-subject", { hasText: subject }) });
    const classes = (subject: string) => row(subject).getAttribute("class");

    const star = row("Draft layout for the spring catalogue").locator(".row-star");
    expect(await star.getAttribute("class")).toBe("row-star is-starred");
    await star.click();
    expect(await star.getAttribute("class")).toBe("row-star");
    expect(await star.getAttribute("aria-label")).toBe("Star message");
    await star.click();
    expect(await star.getAttribute("class")).toBe("row-star is-starred");
    // The star press stays on the star: the row did not open.
    expect(await page.locator(".reader-subject").textContent()).toBe("Winter reading evenings");

    expect(await classes("Your journey on Friday")).toContain("is-unread");
    await openRow("Your journey on Friday");
    await expect.poll(() => classes("Your journey on Friday")).not.toContain("is-unread");
    await page.getByRole("button", { name: "Mark as unread" }).click();
    expect(await classes("Your journey on Friday")).toContain("is-unread");
    await page.locator(".reader-actions").getByRole("button", { name: "Star", exact: true }).click();
    expect(await row("Your journey on Friday").locator(".row-star").getAttribute("class")).toBe("row-star is-starred");
    await page.locator(".reader-actions").getByRole("button", { name: "Unstar" }).click();
    expect(await row("Your journey on Friday").locator(".row-star").getAttribute("class")).toBe("row-star");
  });

  it("switches folders and the starred view", async () => {
    const { page } = watched;
    const nav = (label: string) => page.locator(".primary-nav .nav-row", { hasText: label });
    expect(await page.locator(".primary-nav .nav-label").allTextContents()).toEqual(["Inbox", "Starred", "Sent", "Drafts", "Archive", "Trash"]);
    expect(await page.locator(".folder-row .nav-label").allTextContents()).toEqual(["Projects", "Receipts", "Travel"]);

    await nav("Sent").click();
    await page.locator(".list-title-copy h1", { hasText: "Sent" }).waitFor();
    await rows().first().waitFor();
    expect(await rows().first().locator(".message-direction").textContent()).toBe("To: ");
    expect(await nav("Sent").getAttribute("class")).toBe("nav-row is-active");
    expect(await page.locator(".reader-empty").count()).toBe(1);

    await nav("Starred").click();
    await page.locator(".list-title-copy h1", { hasText: "Starred" }).waitFor();
    await rows().first().waitFor();
    const count = await rows().count();
    expect(await page.locator(".list-title-copy p").textContent()).toBe(`${count} starred ${count === 1 ? "message" : "messages"}`);
    expect(await rows().locator(".row-star.is-starred").count()).toBe(count);
    expect(await page.locator("#message-search").getAttribute("placeholder")).toBe("Search starred mail");

    await nav("Inbox").click();
    await page.locator(".list-title-copy h1", { hasText: "Inbox" }).waitFor();
    await expect.poll(() => rows().count()).toBe(15);
  });

  it("answers the keyboard shortcuts", async () => {
    const { page } = watched;
    const subject = () => page.locator(".reader-subject").textContent();
    const subjects = await rows().locator(".message-subject").allTextContents();
    await page.locator(".list-title-copy h1").click();

    await key("j");
    await expect.poll(subject).toBe(subjects[0]);
    await key("j");
    await expect.poll(subject).toBe(subjects[1]);
    await key("k");
    await expect.poll(subject).toBe(subjects[0]);
    expect(await rows().first().getAttribute("class")).toContain("is-selected");

    // The first message is starred: "s" takes the star off and puts it back.
    const pressedStar = page.locator(".reader-actions .icon-button.is-active");
    expect(await pressedStar.getAttribute("aria-label")).toBe("Unstar");
    await key("s");
    expect(await pressedStar.count()).toBe(0);
    await key("Shift+S"); // a capital letter is not the shortcut
    expect(await pressedStar.count()).toBe(0);
    await key("s");
    expect(await pressedStar.getAttribute("aria-label")).toBe("Unstar");
    await key("u");
    expect(await rows().first().getAttribute("class")).toContain("is-unread");
    await key("u");
    expect(await rows().first().getAttribute("class")).not.toContain("is-unread");

    // Escape inside the search field still closes the open message.
    await key("/");
    expect(await page.evaluate(() => document.activeElement?.id)).toBe("message-search");
    await key("Escape");
    await expect.poll(() => page.locator(".reader-empty").count()).toBe(1);
    await page.locator(".list-title-copy h1").click();
    await key("Control+k");
    expect(await page.evaluate(() => document.activeElement?.id)).toBe("message-search");
    await page.locator(".list-title-copy h1").click();

    // Reply keys need an open message; Shift picks reply-all.
    await key("r");
    expect(await page.locator(".composer").count()).toBe(0);
    await key("j");
    await expect.poll(subject).toBe(subjects[0]);
    await key("Shift+R");
    await page.locator(".composer .compose-kicker", { hasText: "Reply all" }).waitFor();
    // While composing, the page's shortcuts rest.
    await page.locator(".list-title-copy h1").click();
    await key("Delete");
    await key("j");
    expect(await subject()).toBe(subjects[0]);
    await page.locator('.composer [aria-label="Close message"]').click();
    const discard = page.locator(".confirm-dialog .solid-button");
    if (await discard.count()) await discard.click();
    await expect.poll(() => page.locator(".composer").count()).toBe(0);

    await page.locator(".list-title-copy h1").click();
    await key("e");
    await page.locator(".toast strong", { hasText: "Archived" }).waitFor();
    await expect.poll(() => rows().count()).toBe(14);
    expect(await page.locator(".reader-empty").count()).toBe(1);
    await key("c");
    await page.locator(".composer .compose-kicker", { hasText: "New message" }).waitFor();
    await page.locator('.composer [aria-label="Close message"]').click();
    await expect.poll(() => page.locator(".composer").count()).toBe(0);
  });

  it("switches theme and density through the root's attributes", async () => {
    const { page } = watched;
    const root = () =>
      page.evaluate(() => {
        const html = document.documentElement;
        return {
          theme: html.dataset.theme,
          density: html.dataset.density,
          accent: html.dataset.accent,
          accentRgb: html.style.getPropertyValue("--accent-rgb"),
          surface: getComputedStyle(html).getPropertyValue("--surface").trim(),
          titlebar: getComputedStyle(document.querySelector(".titlebar")!).backgroundColor,
        };
      });
    expect(await root()).toMatchObject({ theme: "light", density: "comfortable", accent: "#df6155", accentRgb: "223, 97, 85", surface: "#faf7f3" });
    const lightTitlebar = (await root()).titlebar;

    await openRow("This week: slow mornings and quick bread");
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    await page.locator(".settings-tab", { hasText: "About" }).click();
    expect(await page.locator(".about-meta").textContent()).toMatch(/^Desktop build · web-preview/);
    await page.locator(".settings-tab", { hasText: "Appearance" }).click();
    await page.locator(".theme-card", { hasText: "Dark" }).click();
    await page.locator(".density-card", { hasText: "Compact" }).click();
    // Escape closes the dialog, not the message behind it.
    await key("Escape");
    await expect.poll(() => page.locator(".settings-panel").count()).toBe(0);
    expect(await page.locator(".reader-subject").count()).toBe(1);
    expect(await root()).toMatchObject({ theme: "dark", density: "compact", surface: "#1a1620", titlebar: lightTitlebar });
    expect(await page.locator(".message-preview").first().isVisible()).toBe(false);
    await page.waitForTimeout(300);
    await page.screenshot({ path: `${artifacts}preview-dark-compact.png` });

    await page.getByRole("button", { name: "Settings", exact: true }).click();
    await page.locator(".settings-tab", { hasText: "Appearance" }).click();
    await page.locator(".theme-card", { hasText: "Light" }).click();
    await page.locator(".density-card", { hasText: "Comfortable" }).click();
    await key("Escape");
    expect(await root()).toMatchObject({ theme: "light", density: "comfortable", surface: "#faf7f3" });
  });

  it("narrows the columns at the breakpoints and stills motion on request", async () => {
    const { page } = watched;
    const layout = async (width: number, height = 920) => {
      await page.setViewportSize({ width, height });
      return page.evaluate(() => ({
        sidebar: Math.round(document.querySelector(".sidebar")!.getBoundingClientRect().width),
        list: Math.round(document.querySelector(".message-list")!.getBoundingClientRect().width),
        pill: getComputedStyle(document.querySelector(".titlebar-private")!).display !== "none",
      }));
    };
    expect(await layout(1281)).toEqual({ sidebar: 256, list: 388, pill: true });
    expect(await layout(1280)).toEqual({ sidebar: 238, list: 360, pill: true });
    expect(await layout(1140)).toEqual({ sidebar: 220, list: 340, pill: false });
    expect(await layout(1040, 680)).toEqual({ sidebar: 220, list: 340, pill: false });
    expect(await layout(900)).toEqual({ sidebar: 204, list: 320, pill: false });
    await page.setViewportSize({ width: 1440, height: 920 });

    await page.emulateMedia({ reducedMotion: "reduce" });
    const shimmer = await page.evaluate(() => {
      const probe = document.createElement("div");
      probe.className = "shimmer";
      document.body.append(probe);
      const { animationDuration, animationIterationCount } = getComputedStyle(probe);
      probe.remove();
      return [animationDuration, animationIterationCount];
    });
    await page.emulateMedia({ reducedMotion: "no-preference" });
    expect(shimmer).toEqual(["1e-05s", "1"]);
  });

  it("saves an attachment and shows a toast that leaves by itself", async () => {
    const { page } = watched;
    await openRow("Lease renewal — signed copy");
    await page.locator(".attachment-row", { hasText: "lease-renewal-signed.pdf" }).click();
    const toast = page.locator(".toast-stack .toast", { hasText: "Attachment saved" });
    await toast.waitFor();
    expect(await toast.getAttribute("class")).toBe("toast toast-success");
    expect(await toast.textContent()).toContain("lease-renewal-signed.pdf");
    expect(await page.locator(".attachment-row").first().isDisabled()).toBe(false);
    await page.waitForTimeout(300); // let the toast finish sliding in
    await page.screenshot({ path: `${artifacts}preview.png` });
    await toast.waitFor({ state: "detached", timeout: 6_000 });
    expect(await violations(page)).toEqual([]);
    expect(watched.problems).toEqual([]);
  });
});

describe("the page inside the shell", () => {
  it("reaches bootstrap through the bridge, asks the window module whether it is maximized and follows its reports", async () => {
    const { page, requests, problems } = await openPage(() => {
      const calls: [string, unknown][] = [];
      const account = {
        id: "acc-1", label: "ada@quill.example", displayName: "Ada Quill", email: "ada@quill.example", provider: "custom",
        color: "#3f9d80", signature: "", imap: { host: "imap.quill.example", port: 993, security: "tls" },
        smtp: { host: "smtp.quill.example", port: 465, security: "tls" }, imapUsername: "ada", smtpUsername: "ada",
        sentFolder: "", draftsFolder: "", archiveFolder: "", trashFolder: "",
      };
      const settings = {
        theme: "dark", accent: "#4b8fc9", density: "comfortable", markReadOnOpen: true, autoRefreshMinutes: 2,
        lastAccountId: "acc-1", lastFolder: "INBOX",
      };
      const answers: Record<string, unknown> = {
        bootstrap: { accounts: [account], settings, version: "0.1.0", platform: "linux" },
        get_cached_folders: [{ path: "INBOX", name: "Inbox", kind: "inbox", delimiter: "/", unread: 0, total: 0, uidValidity: 1 }],
        get_cached_messages: [],
        remember_selection: null,
        "plugin:window|is_maximized": true,
      };
      (window as unknown as { __QUIBEL__: unknown }).__QUIBEL__ = {
        invoke(name: string, args: unknown) {
          calls.push([name, JSON.parse(JSON.stringify(args))]);
          if (name === "refresh") return Promise.reject("The mail server could not be reached.");
          return name in answers ? Promise.resolve(answers[name]) : Promise.reject(`Command ${name} not found`);
        },
      };
      Object.defineProperty(window, "__calls", { get: () => calls });
    });
    await page.goto(`${server.origin}/`);
    await page.locator(".app.ready").waitFor();
    await page.locator('.window-control[aria-label="Restore"]').waitFor();
    // The window system's reports, as the shell passes them on, decide the label from then on.
    for (const maximized of [false, true, false]) {
      await page.evaluate((state) => window.dispatchEvent(new CustomEvent("quibel:window-state", { detail: { maximized: state } })), maximized);
      await page.locator(`.window-control[aria-label="${maximized ? "Restore" : "Maximize"}"]`).waitFor();
    }
    await expect.poll(() => page.evaluate(() => (window as unknown as { __calls: [string, unknown][] }).__calls.length)).toBe(6);
    const calls = await page.evaluate(() => (window as unknown as { __calls: [string, unknown][] }).__calls);
    expect(calls.map(([name]) => name).sort()).toEqual(
      ["bootstrap", "get_cached_folders", "get_cached_messages", "plugin:window|is_maximized", "refresh", "remember_selection"].sort(),
    );
    expect(calls.find(([name]) => name === "bootstrap")![1]).toEqual({});
    expect(calls.find(([name]) => name === "plugin:window|is_maximized")![1]).toEqual({ label: "main" });
    expect(calls.find(([name]) => name === "refresh")![1]).toEqual({ payload: { accountId: "acc-1", folder: "INBOX", limit: 100 } });
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    await page.locator(".settings-tab", { hasText: "About" }).click();
    expect(await page.locator(".about-meta").textContent()).toMatch(/^Desktop build · linux/);
    expect(await page.locator(".sync-row").getAttribute("data-tooltip")).toBe("The mail server could not be reached.");
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe("dark");
    expect(requests.filter((url) => /\/assets\/window-[\w-]+\.js$/.test(url))).toHaveLength(1);
    expect(await violations(page)).toEqual([]);
    expect(problems).toEqual([]);
    await page.close();
  });

  it("shows a failed start-up on the error screen, as text", async () => {
    const { page, problems } = await openPage(() => {
      (window as unknown as { __QUIBEL__: unknown }).__QUIBEL__ = {
        invoke: () => Promise.reject('Your settings file could not be read: <img src=x onerror="window.__ran=1"> at line 1 column 1'),
      };
    });
    await page.goto(`${server.origin}/`);
    await page.locator(".app.error .error-card").waitFor();
    expect(await page.locator(".error-card h1").textContent()).toBe("Quibel could not open.");
    expect(await page.locator(".error-card img").count()).toBe(0);
    expect(await page.locator(".error-card").textContent()).toContain('<img src=x onerror="window.__ran=1">');
    expect(await page.evaluate(() => (window as unknown as { __ran?: number }).__ran)).toBeUndefined();
    await page.screenshot({ path: `${artifacts}error-screen.png` });
    expect(problems).toEqual([]);
    await page.close();
  });
});
