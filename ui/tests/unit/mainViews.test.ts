import { describe, expect, it, vi } from "vitest";
import { emptyState, filterCounts, folderDepth, mailRows, otherFolders, rowPerson } from "../../src/views/main/listModel";
import { recipientSummary } from "../../src/views/reader/readerModel";
import { handleShortcut, type ShortcutActions, type ShortcutState } from "../../src/views/shortcuts";
import { refreshPeriodMs, windowTitle } from "../../src/App";
import { folder, message } from "./support/fixtures";

describe("sidebar folders", () => {
  it("shows Starred always and the other mail rows only for folders the server has", () => {
    expect(mailRows([folder("INBOX", "inbox", 3)]).map((r) => [r.label, r.unread])).toEqual([["Inbox", 3], ["Starred", 0]]);
    const full = [
      folder("INBOX", "inbox", 2), folder("Sent", "sent", 4), folder("Drafts", "drafts", 1),
      folder("All", "all"), folder("Archive", "archive"), folder("Bin", "trash", 5), folder("Spam", "junk"), folder("Work", "custom"),
    ];
    expect(mailRows(full).map((r) => [r.label, r.folder?.path ?? null, r.unread])).toEqual([
      ["Inbox", "INBOX", 2], ["Starred", null, 0], ["Sent", "Sent", 0], ["Drafts", "Drafts", 1], ["Archive", "Archive", 0], ["Trash", "Bin", 0],
    ]);
    expect(mailRows([folder("All", "all")]).find((r) => r.key === "archive")?.label).toBe("All mail");
    expect(otherFolders(full).map((f) => f.path)).toEqual(["Spam", "Work"]);
  });

  it.each([
    ["Work", "/", 0],
    ["Work/Clients", "/", 1],
    ["Work/Clients/Acme/2024", "/", 2],
    ["Work.Clients", ".", 1],
    ["Work//Clients/", null, 1],
  ])("puts %s at depth %i", (path, delimiter, depth) => {
    expect(folderDepth({ path, delimiter: delimiter as string | null })).toBe(depth);
  });
});

describe("message list", () => {
  it("counts over all loaded messages", () => {
    const list = [
      message("INBOX", 1, { isRead: false, isStarred: true }),
      message("INBOX", 2, { isRead: true, hasAttachments: true }),
      message("INBOX", 3, { isRead: false }),
    ];
    expect(filterCounts(list)).toEqual({ all: 3, unread: 2, starred: 1, attachments: 1 });
  });

  it.each([
    [{ search: "x", filter: "all", starred: true, folderKind: "inbox" }, "Nothing matches", true],
    [{ search: "", filter: "unread", starred: false, folderKind: "trash" }, "Nothing matches", true],
    [{ search: "", filter: "all", starred: true, folderKind: undefined }, "Nothing starred yet", false],
    [{ search: "", filter: "all", starred: false, folderKind: "trash" }, "Trash is empty", false],
    [{ search: "", filter: "all", starred: false, folderKind: "all" }, "Archive is quiet", false],
    [{ search: "", filter: "all", starred: false, folderKind: "custom" }, "A quiet inbox", false],
  ] as const)("chooses the empty state %#", (view, heading, clearable) => {
    expect(emptyState(view)).toMatchObject({ heading, clearable });
  });

  it("names the recipient in outgoing rows and the sender elsewhere", () => {
    const m = message("Sent", 1, { fromName: "Me", fromEmail: "me@mail.example", to: [{ name: " ", email: "ada@mail.example" }] });
    expect(rowPerson(m, true)).toEqual({ name: "ada@mail.example", email: "ada@mail.example" });
    expect(rowPerson({ ...m, to: [] }, true)).toEqual({ name: "No recipient", email: "me@mail.example" });
    expect(rowPerson(m, false)).toEqual({ name: "Me", email: "me@mail.example" });
  });

  it("summarises recipients without the account's own address", () => {
    const ada = { name: "Ada", email: "ada@mail.example" };
    const me = { name: "Me", email: "ME@mail.example" };
    expect(recipientSummary([me], "me@mail.example")).toBe("me");
    expect(recipientSummary([me, ada], "me@mail.example")).toBe("Ada");
    expect(recipientSummary([ada, me, { name: "", email: "bo@mail.example" }], "me@mail.example")).toBe("Ada +1");
  });
});

describe("the root", () => {
  it("titles the window by the inbox's unread count and refreshes at least every minute", () => {
    expect([windowTitle(0), windowTitle(3)]).toEqual(["Quibel", "(3) Quibel"]);
    expect([refreshPeriodMs(0.2), refreshPeriodMs(15)]).toEqual([60_000, 900_000]);
  });
});

describe("keyboard shortcuts", () => {
  const open = { ...message("INBOX", 7, { isRead: true }), cc: [], bcc: [], replyTo: [], html: null, text: null, attachments: [], inReplyTo: null, references: [] };
  const setup = (state: Partial<ShortcutState> = {}) => {
    const actions = {
      closeAccountWizard: vi.fn(), closeSettings: vi.fn(), closeMessage: vi.fn(), openComposer: vi.fn(), selectRelative: vi.fn(),
      archiveActive: vi.fn(), toggleStar: vi.fn(), markActiveRead: vi.fn(), trashActive: vi.fn(),
    };
    const focusSearch = vi.fn();
    const full: ShortcutState = { composer: null, accountWizard: null, settingsOpen: false, activeMessage: open, ...state };
    const press = (key: string, mods: { ctrl?: boolean; meta?: boolean; alt?: boolean; shift?: boolean } = {}, target: EventTarget | null = document.body) => {
      const preventDefault = vi.fn();
      const ran = handleShortcut(
        { key, ctrlKey: !!mods.ctrl, metaKey: !!mods.meta, altKey: !!mods.alt, shiftKey: !!mods.shift, target, preventDefault },
        full,
        actions as unknown as ShortcutActions,
        focusSearch,
      );
      expect(preventDefault).toHaveBeenCalledTimes(ran ? 1 : 0);
      return ran;
    };
    return { actions, focusSearch, press };
  };

  it.each([
    ["c", {}, "openComposer", ["new"]],
    ["j", {}, "selectRelative", [1]],
    ["k", {}, "selectRelative", [-1]],
    ["r", {}, "openComposer", ["reply"]],
    ["R", {}, "openComposer", ["reply"]], // Caps Lock
    ["R", { shift: true }, "openComposer", ["replyAll"]],
    ["f", {}, "openComposer", ["forward"]],
    ["e", {}, "archiveActive", []],
    ["s", {}, "toggleStar", [open]],
    ["u", {}, "markActiveRead", [false]],
    ["Delete", {}, "trashActive", []],
    ["Backspace", {}, "trashActive", []],
    ["Escape", {}, "closeMessage", []],
  ] as const)("%s %o runs %s", (key, mods, action, args) => {
    const { actions, press } = setup();
    expect(press(key, mods)).toBe(true);
    expect(actions[action]).toHaveBeenCalledWith(...args);
  });

  it("leaves keys alone that are not shortcuts here", () => {
    const { actions, press, focusSearch } = setup();
    expect(press("S", { shift: true })).toBe(false);
    expect(press("j", { alt: true })).toBe(false);
    expect(press("x", { ctrl: true })).toBe(false);
    const input = document.createElement("input");
    expect(press("j", {}, input)).toBe(false);
    expect(press("k", { ctrl: true }, input)).toBe(false);
    expect(Object.values(actions).every((fn) => fn.mock.calls.length === 0) && focusSearch.mock.calls.length === 0).toBe(true);
    // Escape in a field still closes the message.
    expect(press("Escape", {}, input)).toBe(true);
  });

  it("focuses the search with / and Ctrl or Cmd+K", () => {
    const { press, focusSearch } = setup({ activeMessage: null });
    expect([press("/"), press("K", { ctrl: true }), press("k", { meta: true })]).toEqual([true, true, true]);
    expect(focusSearch).toHaveBeenCalledTimes(3);
  });

  it("needs an open message for the message keys", () => {
    const { actions, press } = setup({ activeMessage: null });
    expect(["r", "f", "e", "s", "u", "Delete", "Escape"].map((k) => press(k))).toEqual([false, false, false, false, false, false, false]);
    expect(actions.trashActive).not.toHaveBeenCalled();
  });

  it("gives the overlays first say", () => {
    const composing = setup({ composer: {} as ShortcutState["composer"] });
    expect(["Escape", "j", "Delete"].map((k) => composing.press(k))).toEqual([false, false, false]);
    const settings = setup({ settingsOpen: true });
    expect(settings.press("c")).toBe(false);
    expect(settings.press("Escape")).toBe(true);
    expect(settings.actions.closeSettings).toHaveBeenCalled();
    expect(settings.actions.closeMessage).not.toHaveBeenCalled();
    const wizard = setup({ accountWizard: { mode: "add", accountId: null }, settingsOpen: true });
    expect(wizard.press("Escape")).toBe(true);
    expect(wizard.actions.closeAccountWizard).toHaveBeenCalled();
    expect(wizard.actions.closeSettings).not.toHaveBeenCalled();
  });
});
