// Menus, dialogs and the composer driven from the keyboard in Chromium: each
// Escape closes the top-most one only, Tab stays inside a dialog, the focus
// comes back on closing; and the reply road with names that need quoting.
import { beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { artifacts, useBrowserSession } from "./support/session";

const session = useBrowserSession();
let page: Page;
let problems: string[];

async function open(init?: (answers: Record<string, unknown>) => void, answers: Record<string, unknown> = {}) {
  page = await session.browser.context.newPage();
  problems = [];
  page.on("pageerror", (error) => problems.push(error.message));
  if (init) await page.addInitScript(init, answers);
  await page.goto(`${session.server.origin}/`);
  await page.locator(".app.ready .message-row").first().waitFor();
}

// Focus moves a frame or two after a key on a busy machine, so focus checks poll.
const key = async (name: string) => {
  await page.keyboard.press(name);
  await page.waitForTimeout(40);
};
/** What holds the focus: its aria-label, else its text. */
const focused = () =>
  page.evaluate(() => {
    const el = document.activeElement as HTMLElement | null;
    return el?.getAttribute("aria-label") || el?.textContent?.trim() || el?.tagName || "";
  });
const focusInside = (selector: string) => page.evaluate((s) => !!document.activeElement?.closest(s), selector);

describe("overlays in preview mode", () => {
  beforeEach(() => open());

  it("closes only the top-most thing on each Escape: menu, question, composer, then the message", async () => {
    await page.locator(".message-row").first().click();
    await page.locator(".reader-subject").waitFor();

    await page.getByRole("button", { name: "Move to folder" }).click();
    const items = page.locator('.move-menu [role="menuitem"]');
    const names = await items.locator("span:not(.move-menu-count)").allTextContents();
    await expect.poll(focused).toBe(names[0]);
    await key("ArrowDown");
    await expect.poll(focused).toBe(names[1]);
    await key("ArrowUp");
    await key("ArrowUp");
    await expect.poll(focused).toBe(names.at(-1));
    await key("Home");
    await expect.poll(focused).toBe(names[0]);
    await key("Escape");
    expect(await page.locator(".move-menu").count()).toBe(0);
    expect(await page.locator(".reader-subject").count()).toBe(1);
    await expect.poll(focused).toBe("Move to folder");

    await key("r");
    await page.locator(".composer").waitFor();
    await page.keyboard.type("A line.");
    await key("Escape");
    await page.locator(".confirm-dialog", { hasText: "Discard this draft?" }).waitFor();
    await expect.poll(focused).toBe("Keep writing");
    await key("Escape");
    expect(await page.locator(".confirm-dialog").count()).toBe(0);
    expect(await page.locator(".composer").count()).toBe(1);
    // The focus went back into the editor, where the user was typing.
    await expect.poll(() => focusInside(".compose-editor")).toBe(true);
    await page.screenshot({ path: `${artifacts}composer-kept.png` });
    await key("Escape");
    await page.getByRole("button", { name: "Discard draft" }).last().click();
    await page.locator(".composer").waitFor({ state: "detached" });
    expect(await page.locator(".reader-subject").count()).toBe(1);

    await key("c");
    await page.locator(".composer").waitFor();
    await key("Escape");
    await page.locator(".composer").waitFor({ state: "detached" });
    expect(await page.locator(".reader-subject").count()).toBe(1);
    await key("Escape");
    await page.locator(".reader-empty").waitFor();
    expect(problems).toEqual([]);
  });

  it("keeps the focus inside the settings, moves along its tabs and returns it to the gear", async () => {
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    const panel = page.getByRole("dialog", { name: "Settings" });
    await panel.waitFor();
    await expect.poll(focused).toBe("Accounts");
    expect(await page.getByRole("tab", { name: "Accounts" }).getAttribute("aria-selected")).toBe("true");
    await key("ArrowDown");
    await expect.poll(focused).toBe("Appearance");
    expect(await page.getByRole("tabpanel").locator(".theme-grid").count()).toBe(1);
    await key("ArrowUp");
    for (let i = 0; i < 12; i++) {
      await key("Tab");
      await expect.poll(() => focusInside(".settings-panel")).toBe(true);
    }
    await key("Shift+Tab");
    await expect.poll(() => focusInside(".settings-panel")).toBe(true);

    // A removal question over the settings: answered by Escape, and never shown again unasked.
    await page.getByRole("button", { name: "Remove Elin Sorvat" }).click();
    const question = page.getByRole("alertdialog", { name: "Remove Elin Sorvat?" });
    await question.waitFor();
    await expect.poll(focused).toBe("Cancel");
    await key("Tab");
    await key("Tab");
    await expect.poll(() => focusInside(".confirm-dialog")).toBe(true);
    await key("Escape");
    expect(await question.count()).toBe(0);
    expect(await panel.count()).toBe(1);
    await expect.poll(focused).toBe("Remove Elin Sorvat");
    await key("Escape");
    await page.locator(".settings-panel").waitFor({ state: "detached" });
    await expect.poll(focused).toBe("Settings");
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    await panel.waitFor();
    expect(await page.locator(".confirm-dialog").count()).toBe(0);
    await key("Escape");
    expect(await panel.count()).toBe(0);
    await expect.poll(focused).toBe("Settings");
  });

  it("opens the account wizard with the focus in its first field and refuses a port that is not a whole number", async () => {
    await page.getByRole("button", { name: "Add account" }).first().click();
    const wizard = page.getByRole("dialog", { name: "Connect your inbox." });
    await wizard.waitFor();
    expect(await page.evaluate(() => (document.activeElement as HTMLInputElement).name)).toBe("quibel-display-name");
    await page.locator('input[name="quibel-mail-address"]').click();
    await page.locator('input[name="quibel-mail-address"]').fill("tove@fastmail.com");
    await page.locator('input[name="quibel-vault-secret"]').click();
    await page.locator('input[name="quibel-vault-secret"]').fill("secret");
    await page.getByRole("button", { name: "Continue" }).click();
    for (const port of ["99.5", "1e3"]) {
      await page.getByLabel("Incoming mail port").fill(port);
      await page.getByRole("button", { name: "Connect account" }).click();
      expect(await page.locator(".inline-error").textContent()).toContain("The incoming mail port must be between 1 and 65535.");
    }
    for (let i = 0; i < 30; i++) await page.keyboard.press("Tab");
    await expect.poll(() => focusInside(".setup-screen")).toBe(true);
    await key("Escape");
    expect(await wizard.count()).toBe(0);
    expect(await page.locator(".setup-screen").count()).toBe(0);
  });

  it("moves the focus on to what comes next when the control that held it goes away", async () => {
    const inputName = () => page.evaluate(() => (document.activeElement as HTMLElement | null)?.getAttribute("aria-label") ?? document.activeElement?.tagName);

    // The wizard's second step: into its first server field, and back again into the first field.
    await page.getByRole("button", { name: "Add account" }).first().click();
    await page.getByRole("dialog", { name: "Connect your inbox." }).waitFor();
    for (const [name, value] of [["quibel-display-name", "Tove Lind"], ["quibel-mail-address", "tove@lind-mail.example"], ["quibel-vault-secret", "secret"]]) {
      await page.locator(`input[name="${name}"]`).click();
      await page.locator(`input[name="${name}"]`).fill(value);
    }
    await page.getByRole("button", { name: "Continue" }).focus();
    await key("Enter");
    await expect.poll(inputName).toBe("Incoming mail server");
    await page.getByRole("button", { name: "Back" }).focus();
    await key("Enter");
    await expect.poll(() => page.evaluate(() => (document.activeElement as HTMLInputElement).name)).toBe("quibel-display-name");
    await page.getByRole("button", { name: "Continue" }).click();
    await page.getByLabel("Incoming mail server").fill("imap.lind-mail.example");
    await page.getByLabel("Outgoing mail server").fill("smtp.lind-mail.example");
    await page.getByRole("button", { name: "Connect account" }).click();
    await page.locator(".setup-screen").waitFor({ state: "detached" });
    await expect.poll(() => page.locator(".account-row").count()).toBe(2);

    // A removal with the settings left open: onto the account card now in its place.
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    await page.getByRole("button", { name: "Remove Tove Lind" }).click();
    await page.getByRole("button", { name: "Remove account" }).click();
    await expect.poll(() => page.locator(".settings-account").count()).toBe(1);
    await expect.poll(focused).toBe("Edit Elin Sorvat");
    await key("Escape");
    await page.locator(".settings-panel").waitFor({ state: "detached" });

    // The Cc and Bcc buttons: into the field each one shows.
    await key("c");
    await page.locator(".composer").waitFor();
    await page.getByRole("button", { name: "Cc", exact: true }).focus();
    await key("Enter");
    await expect.poll(inputName).toBe("Cc");
    await page.getByRole("button", { name: "Bcc", exact: true }).click();
    await expect.poll(inputName).toBe("Bcc");
    expect(problems).toEqual([]);
  });

  it("draws the sidebar's tooltips beneath the composer", async () => {
    await page.setViewportSize({ width: 1040, height: 680 });
    await key("c");
    await page.locator(".composer").waitFor();
    await page.waitForTimeout(400); // the composer's entrance
    const toolbar = await page.locator(".editor-toolbar").boundingBox();
    const account = await page.locator(".account-row").boundingBox();
    // The account's tooltip would open at its right, across the toolbar's first buttons.
    expect(account!.y + account!.height / 2).toBeGreaterThan(toolbar!.y);
    expect(account!.y + account!.height / 2).toBeLessThan(toolbar!.y + toolbar!.height);
    const picture = () => page.screenshot({ clip: toolbar!, animations: "disabled", caret: "hide" });
    const before = await picture();
    await page.locator(".account-row").hover();
    await page.waitForTimeout(600); // past the tooltip's delay and fade
    await page.screenshot({ path: `${artifacts}composer-tooltip.png` });
    expect((await picture()).equals(before)).toBe(true);
    // It still shows where nothing lies over it: over the list, beside the row.
    await page.keyboard.press("Escape");
    await page.locator(".composer").waitFor({ state: "detached" });
    const tooltipShown = await page.evaluate(() => getComputedStyle(document.querySelector(".account-row")!, "::after").opacity);
    expect(tooltipShown).toBe("1");
    expect(problems).toEqual([]);
  });

  it("marks the active folder for assistive technology", async () => {
    const inbox = page.locator(".primary-nav .nav-row", { hasText: "Inbox" });
    expect(await inbox.getAttribute("aria-current")).toBe("page");
    await page.locator(".primary-nav .nav-row", { hasText: "Sent" }).click();
    await expect.poll(() => inbox.getAttribute("aria-current")).toBeNull();
    expect(await page.locator('.sidebar [aria-current="page"]').allTextContents()).toEqual(["Sent"]);
    expect(await page.locator('.account-row[aria-current="true"]').count()).toBe(1);
  });
});

// What the fake core answers: one account, folders of every sort, and a message from a name that needs quoting.
const SHELL = (() => {
  const server = (host: string, port: number) => ({ host, port, security: "tls" });
  const folder = (path: string, kind: string) => ({ path, name: path === "INBOX" ? "Inbox" : path, kind, delimiter: "/", unread: 0, total: 1, uidValidity: 1 });
  const summary = {
    uid: 7, folder: "INBOX", subject: "Plans", fromName: "Doe, Jane", fromEmail: "jane@example.test",
    to: [{ name: "Me", email: "me@quill.example" }], preview: "She said", date: Date.now(), internalDate: Date.now(),
    size: 100, isRead: true, isStarred: false, hasAttachments: false, hasBody: true, messageId: "m7@example.test",
  };
  return {
    bootstrap: {
      accounts: [{
        id: "acc-1", label: "me@quill.example", displayName: "Me", email: "me@quill.example", provider: "custom", color: "#3f9d80",
        signature: "", imap: server("imap.quill.example", 993), smtp: server("smtp.quill.example", 465), imapUsername: "me",
        smtpUsername: "me", sentFolder: "", draftsFolder: "", archiveFolder: "", trashFolder: "",
      }],
      settings: { theme: "light", accent: "#df6155", density: "comfortable", markReadOnOpen: false, autoRefreshMinutes: 0, lastAccountId: "acc-1", lastFolder: "INBOX" },
      version: "0.1.0",
      platform: "linux",
    },
    get_cached_folders: [folder("INBOX", "inbox"), folder("Flagged", "flagged"), folder("Sent", "sent"), folder("Sent Items", "sent"), folder("Work", "custom")],
    get_cached_messages: [summary],
    get_message: {
      ...summary, cc: [{ name: "Lee (Sales)", email: "lee@example.test" }], bcc: [], replyTo: [], html: null,
      text: 'She said "yes".\r\nThen\u00a0left.', attachments: [], inReplyTo: null, references: [],
    },
    remember_selection: null,
    "plugin:window|is_maximized": false,
  };
})();

describe("replies in the shell", () => {
  beforeEach(() =>
    open((answers: Record<string, unknown>) => {
      const sent: unknown[] = [];
      (window as unknown as { __QUIBEL__: unknown }).__QUIBEL__ = {
        invoke(name: string, args: { payload?: unknown }) {
          if (name === "refresh") return new Promise(() => {});
          if (name === "send_message") {
            sent.push(args.payload);
            return Promise.resolve({ warning: null });
          }
          return name in answers ? Promise.resolve(answers[name]) : Promise.reject(`Command ${name} not found`);
        },
      };
      Object.defineProperty(window, "__sent", { get: () => sent });
    }, SHELL),
  );

  it("lists every folder once, closes an untouched reply without asking, and sends quoted names the core can read", async () => {
    expect(await page.locator(".primary-nav .nav-label").allTextContents()).toEqual(["Inbox", "Starred", "Sent"]);
    expect(await page.locator(".folder-row .nav-label").allTextContents()).toEqual(["Flagged", "Sent Items", "Work"]);

    await page.locator(".message-row").first().click();
    await page.locator(".reader-subject").waitFor();
    await page.getByRole("button", { name: "Reply all" }).click();
    const composer = page.locator(".composer");
    await composer.waitFor();
    expect(await composer.locator(".recipient-pill > span").allTextContents()).toEqual(["Doe, Jane", "Lee (Sales)"]);
    await page.locator('.composer [aria-label="Close message"]').click();
    await composer.waitFor({ state: "detached" });
    expect(await page.locator(".confirm-dialog").count()).toBe(0);

    await page.locator(".reply-button.primary").click();
    await composer.waitFor();
    await composer.getByRole("button", { name: "Cc", exact: true }).click();
    await composer.getByLabel("Cc", { exact: true }).click();
    await page.keyboard.type('"Roe, Ann" <ann@example.test>, bo@example.test,');
    expect(await composer.locator(".recipient-pill > span").allTextContents()).toEqual(["Doe, Jane", "Roe, Ann", "bo@example.test"]);
    await composer.locator('input[type="file"]').setInputFiles({ name: "forty.txt", mimeType: "text/plain", buffer: Buffer.alloc(40, 97) });
    expect(await composer.locator(".compose-attachment-size").textContent()).toBe("40 B");
    await composer.locator(".send-button").click();
    await composer.waitFor({ state: "detached" });
    const sent = await page.evaluate(() => (window as unknown as { __sent: { draft: { to: string[]; cc: string[] } }[] }).__sent);
    expect(sent.map((s) => [s.draft.to, s.draft.cc])).toEqual([
      [['"Doe, Jane" <jane@example.test>'], ['"Roe, Ann" <ann@example.test>', "bo@example.test"]],
    ]);
    expect(problems).toEqual([]);
  });
});
