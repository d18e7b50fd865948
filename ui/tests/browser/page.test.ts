import { mkdirSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { ensureBuilt, distRoot } from "./support/build";
import { serveFolder, type StaticServer } from "./support/staticServer";
import { launchChromium, type Browser } from "./support/browser";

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

describe("the page in preview mode", () => {
  let watched: Watched;

  beforeAll(async () => {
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

  it("loads the sample account with the platform web-preview and never reaches for the bridge", async () => {
    const { page } = watched;
    expect(await page.title()).toBe("Quibel");
    await expect.poll(() => page.locator(".message-row").count()).toBe(15);
    expect(await page.locator(".account-name").textContent()).toBe("Elin Sorvat");
    expect(await page.locator(".about-meta").textContent()).toBe("Desktop build · web-preview");
    expect(await page.locator(".message-row").first().locator(".message-sender").textContent()).toBe("Mara Quellen");
    expect(await page.evaluate(() => (window as unknown as { __bridgeReads: number }).__bridgeReads)).toBe(1);
    // Everything came from the page's own origin; the window module is for the desktop only.
    const foreign = watched.requests.filter((url) => !url.startsWith(server.origin));
    expect(foreign).toEqual([]);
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

    await page.getByRole("button", { name: "Dark theme" }).click();
    await page.getByRole("button", { name: "Compact density" }).click();
    expect(await root()).toMatchObject({ theme: "dark", density: "compact", surface: "#1a1620", titlebar: lightTitlebar });
    expect(await page.locator(".message-preview").first().isVisible()).toBe(false);
    await page.screenshot({ path: `${artifacts}preview-dark-compact.png` });

    await page.getByRole("button", { name: "Light theme" }).click();
    await page.getByRole("button", { name: "Comfortable density" }).click();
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

  it("shows a toast that leaves by itself", async () => {
    const { page } = watched;
    await page.getByRole("button", { name: "Reply" }).click();
    const toast = page.locator(".toast-stack .toast");
    await toast.waitFor();
    expect(await toast.getAttribute("class")).toBe("toast toast-info");
    expect(await toast.locator("strong").textContent()).toBe("Select a message first");
    await toast.waitFor({ state: "detached", timeout: 6_000 });
  });

  it("opens a message and keeps a screenshot", async () => {
    const { page } = watched;
    await page.locator(".message-row").nth(2).click();
    await page.locator(".reader-subject").waitFor();
    expect(await page.locator(".reader-subject").textContent()).toBe("This week: slow mornings and quick bread");
    // The letter is HTML mail: the page shows its text, never its markup.
    expect(await page.locator(".reader h1").count()).toBe(1);
    // With a message open the first reply takes the composer; the second is refused with a toast.
    await page.getByRole("button", { name: "Reply" }).click();
    await page.getByRole("button", { name: "Reply" }).click();
    expect(await page.locator(".toast strong").first().textContent()).toBe("A message is already open");
    await page.waitForTimeout(300); // let the toast finish sliding in
    await page.screenshot({ path: `${artifacts}preview.png` });
    expect(await violations(page)).toEqual([]);
  });
});

describe("the page inside the shell", () => {
  it("reaches bootstrap through the bridge and asks the window module whether it is maximized", async () => {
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
    await expect.poll(() => page.evaluate(() => (window as unknown as { __calls: [string, unknown][] }).__calls.length)).toBe(6);
    const calls = await page.evaluate(() => (window as unknown as { __calls: [string, unknown][] }).__calls);
    expect(calls.map(([name]) => name).sort()).toEqual(
      ["bootstrap", "get_cached_folders", "get_cached_messages", "plugin:window|is_maximized", "refresh", "remember_selection"].sort(),
    );
    expect(calls.find(([name]) => name === "bootstrap")![1]).toEqual({});
    expect(calls.find(([name]) => name === "plugin:window|is_maximized")![1]).toEqual({ label: "main" });
    expect(calls.find(([name]) => name === "refresh")![1]).toEqual({ payload: { accountId: "acc-1", folder: "INBOX", limit: 100 } });
    expect(await page.locator(".about-meta").textContent()).toBe("Desktop build · linux");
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
