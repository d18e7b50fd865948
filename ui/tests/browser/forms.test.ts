// The wizard, the settings dialog and the composer on the built page in
// preview mode, driven the way a user would.
import { mkdirSync } from "node:fs";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { ensureBuilt, distRoot } from "./support/build";
import { serveFolder, type StaticServer } from "./support/staticServer";
import { launchChromium, type Browser } from "./support/browser";

const artifacts = new URL("../../test-artifacts/", import.meta.url).pathname;

let server: StaticServer;
let browser: Browser;
let page: Page;
let problems: string[];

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

beforeEach(async () => {
  page = await browser.context.newPage();
  problems = [];
  page.on("pageerror", (error) => problems.push(`${error.message}\n${error.stack ?? ""}`.slice(0, 600)));
  await page.goto(`${server.origin}/`);
  await page.locator(".app.ready .message-row").first().waitFor();
});

/** Guarded inputs are read-only until pressed. */
async function type(selector: string, text: string) {
  const input = page.locator(selector);
  await input.click();
  await input.fill(text);
}

describe("the account wizard", () => {
  it("fills the servers from the address, tests both sides and saves the account", async () => {
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    await page.locator(".settings-panel").getByRole("button", { name: "Add account" }).click();
    await type('input[name="quibel-display-name"]', "Tove Arnell");
    await type('input[name="quibel-mail-address"]', "tove@fastmail.com");
    await type('input[name="quibel-vault-secret"]', "app-secret-1");
    expect(await page.locator(".provider-hint strong").textContent()).toBe("Fastmail");
    await page.getByRole("button", { name: "Continue" }).click();

    expect(await page.getByLabel("Incoming mail server").inputValue()).toBe("imap.fastmail.com");
    expect(await page.getByLabel("Outgoing mail port").inputValue()).toBe("465");
    expect(await page.locator('input[name="quibel-smtp-user"]').inputValue()).toBe("tove@fastmail.com");
    await page.getByLabel("Outgoing mail encryption").selectOption("starttls");
    expect(await page.getByLabel("Outgoing mail port").inputValue()).toBe("587");

    await page.getByRole("button", { name: "Test both connections" }).click();
    await expect.poll(() => page.locator(".test-status.ok").count()).toBe(2);
    expect(await page.locator(".test-status.ok").first().textContent()).toMatch(/^Verified in \d+ ms$/);
    await page.screenshot({ path: `${artifacts}wizard-servers.png` });

    await page.getByRole("button", { name: "Connect account" }).click();
    await page.locator(".setup-screen").waitFor({ state: "detached" });
    expect(await page.locator(".settings-panel").count()).toBe(0);
    await page.locator(".toast", { hasText: "Inbox connected" }).waitFor();
    expect(problems).toEqual([]);
  });
});

describe("the settings dialog", () => {
  it("changes theme, accent and density at once", async () => {
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    await page.locator(".settings-tab", { hasText: "Appearance" }).click();
    await page.locator(".theme-card", { hasText: "Dark" }).click();
    await page.locator(".settings-panel").getByRole("button", { name: "Sage", exact: true }).click();
    await page.locator(".density-card", { hasText: "Compact" }).click();
    const root = await page.evaluate(() => ({ ...document.documentElement.dataset, rgb: document.documentElement.style.getPropertyValue("--accent-rgb") }));
    expect(root).toMatchObject({ theme: "dark", accent: "#3f9d80", density: "compact", rgb: "63, 157, 128" });
    expect(await page.locator(".accent-label").textContent()).toBe("Sage");
    expect(await page.locator(".theme-card.is-active .theme-label").textContent()).toBe("Dark");
    await page.screenshot({ path: `${artifacts}settings-appearance.png` });
    await page.keyboard.press("Escape");
    await page.locator(".settings-panel").waitFor({ state: "detached" });
  });
});

describe("the composer", () => {
  it("sends a new message with an attachment", async () => {
    await page.keyboard.press("c");
    const composer = page.locator(".composer");
    await composer.waitFor();
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("To");
    await page.keyboard.type("Ada Brenn <ada@example.org>; ada@EXAMPLE.org, lio@example.net");
    await page.keyboard.press("Enter");
    expect(await composer.locator(".recipient-pill").allTextContents()).toEqual(["Ada Brenn", "ada@EXAMPLE.org", "lio@example.net"]);
    await composer.getByPlaceholder("What is this about?").fill("Plans for the spring");
    await composer.locator(".compose-editor").click();
    await page.keyboard.type("The notes are attached.");
    await composer.locator('input[type="file"]').setInputFiles({ name: "notes.txt", mimeType: "text/plain", buffer: Buffer.from("spring notes\n") });
    await composer.locator(".compose-attachment-name", { hasText: "notes.txt" }).waitFor();
    await page.screenshot({ path: `${artifacts}composer-new.png` });
    await composer.locator(".send-button").click();
    expect(await composer.locator(".send-button").textContent()).toContain("Sending…");
    await composer.waitFor({ state: "detached" });
    await page.locator(".toast", { hasText: "Message sent" }).waitFor();
    expect(problems).toEqual([]);
  });

  it("opens a reply with the original quoted and the caret above the quote", async () => {
    const row = page.locator(".message-row").first();
    const sender = (await row.locator(".message-sender").textContent())!;
    await row.click();
    await page.locator(".reader-subject").waitFor();
    await page.keyboard.press("r");
    const composer = page.locator(".composer");
    await composer.waitFor();
    expect(await composer.locator(".compose-kicker").textContent()).toBe("Reply");
    expect(await composer.locator(".recipient-pill").first().textContent()).toBe(sender);
    expect(await composer.getByPlaceholder("What is this about?").inputValue()).toMatch(/^Re: /);
    expect(await composer.locator(".compose-editor blockquote").count()).toBe(1);
    expect(await composer.locator(".compose-editor").textContent()).toContain(`${sender} wrote:`);
    await page.keyboard.type("Thanks, agreed.");
    // The typed line lands before the quote.
    const firstLine = await composer.locator(".compose-editor p").first().textContent();
    expect(firstLine).toBe("Thanks, agreed.");
    await page.screenshot({ path: `${artifacts}composer-reply.png` });

    await page.keyboard.press("Escape");
    await page.locator(".confirm-dialog", { hasText: "Discard this draft?" }).waitFor();
    await page.getByRole("button", { name: "Keep writing" }).click();
    await composer.locator(".send-button").click();
    await composer.waitFor({ state: "detached" });
    expect(problems).toEqual([]);
  });
});
