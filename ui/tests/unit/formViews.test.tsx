// The wizard, settings dialog and composer on a store whose back end the test scripts.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { render } from "solid-js/web";
import type { AppController } from "../../src/store/controller";
import { account, boot, detail, message } from "./support/fixtures";
import { flush } from "./support/scriptedBackend";

const harness = vi.hoisted(() => ({}) as { backend: ReturnType<typeof import("./support/scriptedBackend").scriptedBackend>; app: AppController });

vi.mock("../../src/store", async () => {
  const { createAppController } = await import("../../src/store/controller");
  const { scriptedBackend: scripted } = await import("./support/scriptedBackend");
  harness.backend = scripted();
  harness.app = createAppController(harness.backend.api);
  return { ...harness.app, controller: harness.app };
});

const { AccountWizard } = await import("../../src/views/wizard/AccountWizard");
const { SettingsDialog } = await import("../../src/views/settings/SettingsDialog");
const { Composer } = await import("../../src/views/composer/Composer");
const { handleLayerKey } = await import("../../src/views/layers");
const { handleShortcut } = await import("../../src/views/shortcuts");

let dispose: (() => void) | undefined;
let host: HTMLElement;

function mount(view: () => unknown) {
  host = document.createElement("div");
  document.body.append(host);
  dispose = render(view as () => Element, host);
}

const $ = <T extends Element = HTMLElement>(selector: string) => document.querySelector(selector) as T;
const button = (text: string) =>
  Array.from(document.querySelectorAll("button")).find((b) => b.textContent?.trim() === text || b.getAttribute("aria-label") === text)!;
function type(selector: string, value: string) {
  const input = $<HTMLInputElement>(selector);
  input.value = value;
  input.dispatchEvent(new InputEvent("input", { bubbles: true }));
}

let started = false;
beforeEach(async () => {
  const { backend, app } = harness;
  backend.calls.length = 0;
  if (started) return;
  started = true;
  Object.assign(backend.handlers, {
    bootstrap: () => boot([account("a"), account("b")], { lastAccountId: "a" }),
    getCachedFolders: () => [],
    getCachedMessages: () => [],
    rememberSelection: () => null,
    refresh: () => new Promise(() => {}),
  });
  await app.appActions.init();
  await flush();
});

afterEach(() => {
  dispose?.();
  document.body.innerHTML = "";
  vi.useRealTimers();
});

/** A button outside the dialogs holding the focus, as the one that opened them would. */
function focusedOpener() {
  const opener = document.createElement("button");
  document.body.append(opener);
  opener.focus();
  return opener;
}

/** The accessible name an element takes from aria-labelledby. */
const labelledName = (element: Element) => document.getElementById(element.getAttribute("aria-labelledby")!)?.textContent;

/** A key pressed where the focus is, seen by the page as the root listens: overlays first, then the shortcuts. */
function press(key: string, target: Element = document.activeElement ?? document.body) {
  const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
  Object.defineProperty(event, "target", { value: target });
  if (!handleLayerKey(event)) handleShortcut(event, harness.app.appStore, harness.app.appActions, () => {});
}

describe("the settings dialog", () => {
  it("applies theme, accent and density at once and saves them once, 220 ms after the last click", async () => {
    vi.useFakeTimers();
    const { app, backend } = harness;
    backend.handlers.updateSettings = (settings: unknown) => settings;
    app.appActions.openSettings("appearance");
    mount(() => <SettingsDialog />);
    (document.querySelectorAll(".theme-card")[1] as HTMLButtonElement).click();
    button("Iris").click();
    (document.querySelectorAll(".density-card")[1] as HTMLButtonElement).click();
    expect(document.documentElement.dataset).toMatchObject({ theme: "dark", accent: "#7d6be8", density: "compact" });
    expect($(".accent-label").textContent).toBe("Iris");
    vi.advanceTimersByTime(219);
    expect(backend.count("updateSettings")).toBe(0);
    vi.advanceTimersByTime(1);
    await vi.waitFor(() => expect(backend.count("updateSettings")).toBe(1));
    expect(backend.calls.find((c) => c.method === "updateSettings")!.args[0]).toMatchObject({ theme: "dark", accent: "#7d6be8", density: "compact" });
  });

  it("shows a stored accent and interval that are none of the choices without an active button", () => {
    const { app } = harness;
    app.appActions.patchSettings({ accent: "#123456", autoRefreshMinutes: 3 });
    app.appActions.openSettings("appearance");
    mount(() => <SettingsDialog />);
    expect($(".accent-label").textContent).toBe("Custom");
    expect(document.querySelector(".accent-swatch.is-active")).toBeNull();
    app.appActions.setSettingsTab("reading");
    expect(document.querySelectorAll(".interval-button")).toHaveLength(5);
    expect(document.querySelector(".interval-button.is-active")).toBeNull();
  });

  it("keeps the removal dialog open with an error toast when the core refuses", async () => {
    const { app, backend } = harness;
    app.appActions.openSettings("accounts");
    mount(() => <SettingsDialog />);
    button("Remove Person b").click();
    expect($(".confirm-dialog h2").textContent).toBe("Remove Person b?");
    button("Remove account").click();
    backend.pending("deleteAccount").reject("The vault is locked.");
    await flush();
    expect(app.appStore.toasts.at(-1)).toMatchObject({ kind: "error", title: "Could not remove the account", message: "The vault is locked." });
    expect($(".confirm-dialog")).not.toBeNull();
    expect(app.appStore.accounts).toHaveLength(2);
  });
});

describe("the settings dialog as a dialog", () => {
  it("forgets a removal that was cancelled, or left open when the dialog closed", () => {
    const { app } = harness;
    app.appActions.openSettings("accounts");
    mount(() => <SettingsDialog />);
    button("Remove Person b").click();
    expect($(".confirm-dialog h2").textContent).toBe("Remove Person b?");
    press("Escape");
    // Escape answers the question only; the settings stay.
    expect([document.querySelector(".confirm-dialog"), app.appStore.settingsOpen]).toEqual([null, true]);
    button("Remove Person b").click();
    app.appActions.closeSettings();
    app.appActions.openSettings("accounts");
    expect(document.querySelector(".settings-panel")).not.toBeNull();
    expect(document.querySelector(".confirm-dialog")).toBeNull();
  });

  it("names itself, starts on the current tab and moves along the tabs with the arrow keys", () => {
    const { app } = harness;
    const opener = focusedOpener();
    app.appActions.openSettings("appearance");
    mount(() => <SettingsDialog />);
    expect(labelledName($(".settings-panel"))).toBe("Settings");
    const tabs = Array.from(document.querySelectorAll<HTMLButtonElement>('[role="tablist"] [role="tab"]'));
    const state = () => tabs.map((t) => `${t.textContent}:${t.getAttribute("aria-selected")}:${t.tabIndex}`);
    expect(state()).toEqual(["Accounts:false:-1", "Appearance:true:0", "Reading:false:-1", "About:false:-1"]);
    expect(document.activeElement).toBe(tabs[1]);
    const tabKey = (key: string) => document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
    tabKey("ArrowDown");
    expect([app.appStore.settingsTab, document.activeElement]).toEqual(["reading", tabs[2]]);
    tabKey("End");
    tabKey("ArrowDown");
    expect([app.appStore.settingsTab, document.activeElement]).toEqual(["accounts", tabs[0]]);
    tabKey("ArrowUp");
    expect(app.appStore.settingsTab).toBe("about");
    const tabpanel = $('[role="tabpanel"]');
    expect(tabpanel.getAttribute("aria-labelledby")).toBe(tabs[3].id);
    press("Escape");
    expect(app.appStore.settingsOpen).toBe(false);
    expect(document.activeElement).toBe(opener);
  });
});

describe("the account wizard", () => {
  it("follows the provider guess until a server is changed, and the defaults button resumes it", async () => {
    mount(() => <AccountWizard initialSetup={false} onCancel={() => {}} />);
    type('input[name="quibel-mail-address"]', "tove@zoho.com");
    type('input[name="quibel-vault-secret"]', "pw");
    expect($(".provider-hint strong").textContent).toBe("Zoho");
    button("Continue").click();
    expect($(".setup-lead").textContent).toMatch(/^These came from your provider\. You can adjust any field/);
    const host = () => $<HTMLInputElement>('input[aria-label="Incoming mail server"]').value;
    expect(host()).toBe("imap.zoho.com");
    type('input[aria-label="Incoming mail server"]', "mail.zoho.example");
    button("Back").click();
    type('input[name="quibel-mail-address"]', "tove@gmx.com");
    button("Continue").click();
    expect(host()).toBe("mail.zoho.example");
    button("Use GMX defaults").click();
    expect(host()).toBe("imap.gmx.com");
  });

  it("tests both sides with the typed password, resets on a change, and saves the input", async () => {
    const { backend, app } = harness;
    mount(() => <AccountWizard initialSetup={false} onCancel={() => {}} />);
    type('input[name="quibel-display-name"]', " Tove ");
    type('input[name="quibel-mail-address"]', "tove@mail.example");
    type('input[name="quibel-vault-secret"]', "pw-1");
    expect($(".provider-hint strong").textContent).toBe("Custom server");
    button("Continue").click();
    expect($(".setup-lead").textContent).toMatch(/^We guessed these from your email address\. You can adjust any field/);
    button("Test both connections").click();
    expect(document.querySelectorAll(".test-status.testing")).toHaveLength(2);
    backend.pending("testImap").resolve({ ok: true, message: "fine", elapsedMs: 412 });
    backend.pending("testSmtp").resolve({ ok: false, message: "Sign-in was refused.", elapsedMs: 9 });
    await flush();
    expect(Array.from(document.querySelectorAll(".test-status")).map((s) => s.textContent)).toEqual(["Verified in 412 ms", "Sign-in was refused."]);
    expect(backend.calls.find((c) => c.method === "testImap")!.args[0]).toEqual({
      server: { host: "imap.mail.example", port: 993, security: "tls" },
      username: "tove@mail.example",
      password: "pw-1",
    });
    type('input[aria-label="Outgoing mail port"]', "2525");
    expect(Array.from(document.querySelectorAll(".test-status")).map((s) => s.textContent)).toEqual(["Not tested yet", "Not tested yet"]);

    button("Connect account").click();
    const save = backend.pending("saveAccount");
    expect(save.args[0]).toMatchObject({ id: null, displayName: "Tove", provider: "custom", smtp: { port: 2525 }, password: "pw-1" });
    save.reject("The system credential vault is unavailable. Your account was not saved: locked");
    await flush();
    expect($(".inline-error").textContent).toContain("Your account was not saved: locked");
    expect(app.appStore.accounts).toHaveLength(2);
  });

  it("while editing asks for a password before a test and saves without one", async () => {
    const { backend, app } = harness;
    mount(() => <AccountWizard initialSetup={false} editingAccount={app.appStore.accounts[1]} onCancel={() => {}} />);
    expect($<HTMLInputElement>('input[name="quibel-mail-address"]').value).toBe("b@mail.example");
    button("Continue").click();
    button("Test both connections").click();
    expect($(".inline-error").textContent).toContain("Enter a password to test while editing this account.");
    expect(backend.count("testImap")).toBe(0);
    button("Save changes").click();
    expect(backend.pending("saveAccount").args[0]).toMatchObject({ id: "b", password: null, imap: { host: "imap.mail.example" } });
  });
});

describe("the composer", () => {
  it("refuses to send without recipients, keeps everything after a failed send and closes after a good one", async () => {
    const { app, backend } = harness;
    app.appActions.openComposer("new");
    mount(() => <Composer />);
    expect(document.activeElement?.getAttribute("aria-label")).toBe("To");
    button("Send").click();
    expect($(".compose-error").textContent).toBe("Add at least one recipient before sending.");
    type('input[aria-label="To"]', "lio@example.net");
    $<HTMLInputElement>('input[aria-label="To"]').dispatchEvent(new FocusEvent("blur"));
    type('input[placeholder="What is this about?"]', "  Hello  ");
    button("Send").click();
    const send = backend.pending("sendMessage");
    expect(send.args).toEqual(["a", expect.objectContaining({ to: ["lio@example.net"], subject: "Hello", html: "<p><br></p>", text: "" })]);
    expect(button("Sending…").disabled).toBe(true);
    send.reject("The server refused the recipient.");
    await flush();
    expect($(".compose-error").textContent).toBe("The server refused the recipient.");
    expect(document.querySelectorAll(".recipient-pill")).toHaveLength(1);
    button("Send").click();
    backend.pending("sendMessage").resolve({ warning: null });
    await flush();
    expect(app.appStore.composer).toBeNull();
    expect(document.querySelector(".composer")).toBeNull();
  });

  it("closes an untouched draft at once and asks after a change", async () => {
    const { app } = harness;
    app.appActions.openComposer("new");
    mount(() => <Composer />);
    button("Discard draft").click();
    expect(app.appStore.composer).toBeNull();
    app.appActions.openComposer("new");
    type('input[placeholder="What is this about?"]', "x");
    button("Close message").click();
    expect($(".confirm-dialog h2").textContent).toBe("Discard this draft?");
    button("Keep writing").click();
    expect(app.appStore.composer).not.toBeNull();
    button("Close message").click();
    ($(".confirm-dialog .solid-button") as HTMLButtonElement).click();
    await flush();
    expect(app.appStore.composer).toBeNull();
  });

  it("closes an untouched reply without asking, whatever its quoted text holds, and asks after one typed letter", async () => {
    const { app, backend } = harness;
    backend.handlers.getMessage = () =>
      detail(message("INBOX", 9, { fromName: 'Ada "Quill", Esq.' }), { text: 'She said "yes".\r\nThen\u00a0left & <came> back.' });
    await app.appActions.openMessage({ folder: "INBOX", uid: 9 });
    app.appActions.openComposer("reply");
    mount(() => <Composer />);
    expect(app.appStore.composer?.initial.to).toEqual(['"Ada \\"Quill\\", Esq." <sender9@mail.example>']);
    expect($(".recipient-pill span").textContent).toBe('Ada "Quill", Esq.');
    button("Close message").click();
    expect(app.appStore.composer).toBeNull();

    app.appActions.openComposer("reply");
    $(".compose-editor p").append("x");
    press("Escape");
    expect($(".confirm-dialog h2").textContent).toBe("Discard this draft?");
    // Escape answers the question as "Keep writing".
    press("Escape");
    expect([document.querySelector(".confirm-dialog"), app.appStore.composer != null]).toEqual([null, true]);
    app.appActions.closeComposer();
    app.appActions.closeMessage();
  });

  it("counts text typed into a recipient field but not yet a pill as a change", () => {
    const { app } = harness;
    app.appActions.openComposer("new");
    mount(() => <Composer />);
    $<HTMLInputElement>('input[aria-label="To"]').value = "ada@exa";
    press("Escape");
    expect($(".confirm-dialog h2").textContent).toBe("Discard this draft?");
    app.appActions.closeComposer();
  });

  it("closes only itself on Escape, not the message open behind it", async () => {
    const { app, backend } = harness;
    backend.handlers.getMessage = () => detail(message("INBOX", 9));
    await app.appActions.openMessage({ folder: "INBOX", uid: 9 });
    app.appActions.openComposer("new");
    mount(() => <Composer />);
    press("Escape", $('input[aria-label="To"]'));
    expect([app.appStore.composer, app.appStore.activeMessage?.uid]).toEqual([null, 9]);
    press("Escape");
    expect(app.appStore.activeMessage).toBeNull();
  });

  it("opens the link field from the keyboard, and Escape closes it alone", () => {
    const { app } = harness;
    app.appActions.openComposer("new");
    mount(() => <Composer />);
    const addLink = button("Add link");
    addLink.focus();
    addLink.click(); // Enter or Space on a focused button: a click without a mouse press
    expect(document.activeElement).toBe($('.link-popover input[type="url"]'));
    expect(addLink.getAttribute("aria-expanded")).toBe("true");
    press("Escape");
    expect([document.querySelector(".link-popover"), app.appStore.composer != null]).toEqual([null, true]);
    expect(document.activeElement).toBe(addLink);
    app.appActions.closeComposer();
  });

  it("keeps Tab inside and gives the focus back to where it was when it closes", () => {
    const { app } = harness;
    const opener = focusedOpener();
    app.appActions.openComposer("new");
    mount(() => <Composer />);
    const composer = $(".composer");
    expect(labelledName(composer)).toBe("New message");
    button("Send").focus();
    const tab = new KeyboardEvent("keydown", { key: "Tab", bubbles: true, cancelable: true });
    expect(handleLayerKey(tab)).toBe(true);
    expect(composer.contains(document.activeElement)).toBe(true);
    expect(document.activeElement).toBe(button("Minimize composer"));
    press("Escape");
    expect(app.appStore.composer).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it("refuses a batch of files over the limit and keeps the earlier attachments", async () => {
    const { app } = harness;
    app.appActions.openComposer("new");
    mount(() => <Composer />);
    const input = $<HTMLInputElement>('input[type="file"]');
    const choose = async (files: File[]) => {
      Object.defineProperty(input, "files", { value: files, configurable: true });
      input.dispatchEvent(new Event("change", { bubbles: true }));
      await vi.waitFor(() => expect(document.querySelector(".compose-attachment, .compose-error")).not.toBeNull());
    };
    await choose([new File(["abc"], "small.txt", { type: "text/plain" })]);
    const big = new File(["x"], "big.bin");
    Object.defineProperty(big, "size", { value: 41_943_040 - 2 });
    await choose([big]);
    expect($(".compose-error").textContent).toBe("Attachments are limited to 40 MB in total.");
    expect(Array.from(document.querySelectorAll(".compose-attachment-name")).map((n) => n.textContent)).toEqual(["small.txt"]);
  });
});
