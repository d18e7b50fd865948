// What assistive technology and the keyboard reach, in Chromium: which buttons
// are toggles, what fields and rows are called, and the focus ring on fields.
import { beforeEach, describe, expect, it } from "vitest";
import type { Locator, Page } from "playwright-core";
import { useBrowserSession } from "./support/session";

const session = useBrowserSession();
let page: Page;

async function open() {
  page = await session.browser.context.newPage();
  await page.goto(`${session.server.origin}/`);
  await page.locator(".app.ready .message-row").first().waitFor();
}

/** The text of the elements an element's aria-describedby names, in its order. */
const description = (target: Locator) =>
  target.evaluate((el) =>
    (el.getAttribute("aria-describedby") ?? "")
      .split(/\s+/)
      .filter(Boolean)
      .map((id) => document.getElementById(id)?.textContent?.trim() ?? `missing ${id}`),
  );

/** The outline the focused element's box draws: the element itself, or the field box round it. */
const focusRing = (selector: string) =>
  page.evaluate((s) => {
    const focused = document.activeElement as HTMLElement;
    const box = (focused.closest(s) as HTMLElement | null) ?? focused;
    const style = getComputedStyle(box);
    return { style: style.outlineStyle, width: style.outlineWidth, color: style.outlineColor };
  }, selector);

describe("the page for the keyboard and assistive technology", () => {
  beforeEach(() => open());

  it("gives a pressed state only to the buttons that toggle", async () => {
    await page.locator(".message-row").first().click();
    await page.locator(".reader-subject").waitFor();
    const toolbar = page.locator(".reader-topbar");
    const pressed = (name: string) => toolbar.getByRole("button", { name, exact: true }).getAttribute("aria-pressed");
    for (const [name, state] of [
      ["Archive", null],
      ["Move to trash", null],
      ["Mark as unread", null],
      ["Close message", null],
      ["Move to folder", null],
      ["Unstar", "true"],
    ] as const) {
      expect(await pressed(name), name).toBe(state);
    }
    await toolbar.getByRole("button", { name: "Unstar" }).click();
    expect(await pressed("Star")).toBe("false");

    const chips = page.locator(".filter-chip");
    expect(await chips.evaluateAll((all) => all.map((c) => c.getAttribute("aria-pressed")))).toEqual(["true", "false", "false", "false"]);
    await page.locator(".filter-chip", { hasText: "Unread" }).click();
    expect(await chips.evaluateAll((all) => all.map((c) => c.getAttribute("aria-pressed")))).toEqual(["false", "true", "false", "false"]);
  });

  it("names a row by sender and subject and describes it by time, preview and its unread state", async () => {
    const unread = page.locator(".message-row.is-unread").first();
    const name = await unread.getAttribute("aria-label");
    const time = await unread.locator(".message-time").textContent();
    const preview = await unread.locator(".message-preview").textContent();
    expect(name).toMatch(/^.+: .+$/);
    expect(await description(unread)).toEqual([time, preview, "Unread"]);
    // Opening marks it read: the description drops "Unread" and keeps the rest.
    await unread.click();
    const row = page.locator(".message-row").filter({ hasText: preview! });
    await expect.poll(() => row.first().getAttribute("class")).not.toContain("is-unread");
    expect(await description(row.first())).toEqual([time, preview]);
  });

  it("names each field by its caption, not by its placeholder or the buttons beside it", async () => {
    expect(await page.getByRole("searchbox", { name: "Search this folder", exact: true }).count()).toBe(1);
    await page.getByRole("button", { name: "Add account" }).first().click();
    const wizard = page.getByRole("dialog", { name: "Connect your inbox." });
    await wizard.waitFor();
    for (const name of ["Your name", "Email address", "Password or app password"]) {
      expect(await wizard.getByRole("textbox", { name, exact: true }).count(), name).toBe(1);
    }
    await page.keyboard.press("Escape");
    await page.keyboard.press("c");
    await page.locator(".composer").waitFor();
    for (const name of ["To", "Subject", "Message"]) {
      expect(await page.locator(".composer").getByRole("textbox", { name, exact: true }).count(), name).toBe(1);
    }
  });

  it("rings every focused field, the editor and the recipient inputs in both themes", async () => {
    const ring = { style: "solid", width: "2px" };
    const fields: Array<[string, string, () => Promise<void>]> = [
      ["search field", ".search-field", async () => {}],
      ["wizard name", ".field-input", async () => {
        await page.getByRole("button", { name: "Add account" }).first().click();
        await page.locator('input[name="quibel-display-name"]').waitFor();
      }],
      ["composer To", ".never", async () => {
        await page.keyboard.press("c");
        await page.locator(".composer").waitFor();
      }],
      ["composer subject", ".never", async () => {}],
      ["composer editor", ".never", async () => {}],
    ];
    const focusTargets: Record<string, string> = {
      "search field": "#message-search",
      "wizard name": 'input[name="quibel-display-name"]',
      "composer To": '.recipient-field input[aria-label="To"]',
      "composer subject": ".compose-subject input",
      "composer editor": ".compose-editor",
    };
    for (const theme of ["light", "dark"]) {
      await page.reload();
      await page.locator(".app.ready .message-row").first().waitFor();
      await page.evaluate((t) => (document.documentElement.dataset.theme = t), theme);
      const accent = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--accent-rgb").trim());
      for (const [label, box, reach] of fields) {
        if (label === "search field" || label === "wizard name") {
          // Each of these starts from the bare workspace.
          await page.keyboard.press("Escape");
        }
        await reach();
        // Keyboard focus: a key first, so the engine counts the focus as visible.
        await page.keyboard.press("Shift");
        await page.locator(focusTargets[label]).focus();
        const drawn = await focusRing(box);
        expect({ style: drawn.style, width: drawn.width }, `${label}, ${theme}`).toEqual(ring);
        expect(drawn.color.replace(/\s/g, ""), `${label}, ${theme}`).toBe(`rgba(${accent.replace(/\s/g, "")},0.7)`);
        if (label === "wizard name") await page.keyboard.press("Escape");
      }
    }
  });

  it("hands the focus on when what held it goes: to the row that took a removed message's place, the list, the search field", async () => {
    const focused = () =>
      page.evaluate(() => {
        const el = document.activeElement as HTMLElement | null;
        return el?.id || el?.getAttribute("aria-label") || el?.tagName || "";
      });
    const rows = page.locator(".message-row");
    // By key from the row, by a key from the tool bar's button, and by the move menu.
    const roads: Array<[string, () => Promise<void>]> = [
      ["e on the row", () => page.keyboard.press("e")],
      ["Delete on the tool bar", async () => {
        await page.getByRole("button", { name: "Move to trash" }).focus();
        await page.keyboard.press("Delete");
      }],
      ["the move menu", async () => {
        await page.getByRole("button", { name: "Move to folder" }).click();
        await page.locator('.move-menu [role="menuitem"]').first().press("Enter");
      }],
    ];
    for (const [road, act] of roads) {
      const before = await rows.count();
      await rows.nth(1).click();
      await page.locator(".reader-subject").waitFor();
      const next = await rows.nth(2).getAttribute("aria-label");
      await act();
      await expect.poll(() => rows.count(), { message: road }).toBe(before - 1);
      await expect.poll(focused, { message: road }).toBe(next);
    }

    // A search that leaves one row: archiving it leaves the list empty.
    await page.locator("#message-search").fill((await rows.first().locator(".message-subject").textContent())!);
    await expect.poll(() => rows.count()).toBe(1);
    await rows.first().click();
    await page.locator(".reader-subject").waitFor();
    await page.keyboard.press("e");
    await expect.poll(focused).toBe("Message list");

    await page.getByRole("button", { name: "Clear search & filters" }).click();
    await expect.poll(focused).toBe("message-search");
  });

  it("keeps the focus on a wizard button that was disabled while it ran", async () => {
    await page.getByRole("button", { name: "Add account" }).first().click();
    for (const [name, value] of [["quibel-mail-address", "tove@fastmail.com"], ["quibel-vault-secret", "secret"]]) {
      await page.locator(`input[name="${name}"]`).click();
      await page.locator(`input[name="${name}"]`).fill(value);
    }
    await page.getByRole("button", { name: "Continue" }).press("Enter");
    await expect.poll(() => page.evaluate(() => (document.activeElement as HTMLInputElement).getAttribute("aria-label"))).toBe("Incoming mail server");
    const test = page.getByRole("button", { name: "Test both connections" });
    await test.focus();
    await page.keyboard.press("Enter");
    await page.locator(".test-status.ok, .test-status.error").first().waitFor();
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent?.trim())).toBe("Test both connections");
  });
});
