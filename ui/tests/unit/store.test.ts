import { afterEach, describe, expect, it, vi } from "vitest";
import { createAppController } from "../../src/store/controller";
import type { SyncResult } from "../../src/api/types";
import { account, boot, detail, folder, message } from "./support/fixtures";
import { flush, scriptedBackend } from "./support/scriptedBackend";

const folders = [folder("INBOX", "inbox", 2, 20), folder("Archive", "archive", 0, 5), folder("Trash", "trash")];
const inbox = [message("INBOX", 12, { isRead: false }), message("INBOX", 11), message("INBOX", 10, { isRead: false })];

// Answers are handed over as copies, as the bridge does.
const copy = <T>(value: T): T => structuredClone(value);

function sync(path: string, messages = inbox, extra: Partial<SyncResult> = {}): SyncResult {
  return { account: account("a"), folders: copy(folders), messages: copy(messages), folder: path, syncedAt: 1_700_000_999_000, cacheReset: false, ...extra };
}

/** A store on a scripted back end whose start-up answers come at once; refresh stays pending. */
async function startedStore(handlers: Parameters<typeof scriptedBackend>[0] = {}) {
  const backend = scriptedBackend({
    bootstrap: () => boot([account("a"), account("b")], { lastAccountId: "a", lastFolder: "INBOX" }),
    getCachedFolders: () => copy(folders),
    getCachedMessages: () => copy(inbox),
    rememberSelection: () => null,
    ...handlers,
  });
  const app = createAppController(backend.api);
  await app.appActions.init();
  await flush();
  return { backend, app, store: app.appStore, messages: app.messages, actions: app.appActions };
}

afterEach(() => {
  vi.useRealTimers();
});

describe("start-up", () => {
  it("ends in onboarding with no command after bootstrap when there is no account", async () => {
    const backend = scriptedBackend({ bootstrap: () => boot([]) });
    const app = createAppController(backend.api);
    await app.appActions.init();
    await flush();
    expect(app.appStore.phase).toBe("onboarding");
    expect(backend.names()).toEqual(["bootstrap"]);
  });

  it("opens the last account and folder from the cache, then remembers it and refreshes", async () => {
    const { messages, backend, store } = await startedStore();
    expect(backend.names()).toEqual(["bootstrap", "getCachedFolders", "getCachedMessages", "rememberSelection", "refresh"]);
    expect(backend.pending("refresh").args).toEqual(["a", "INBOX", 100, 10]);
    expect(store).toMatchObject({ phase: "ready", activeAccountId: "a", folder: "INBOX", loadingMessages: false, syncing: true });
    expect(messages().map((m) => m.uid)).toEqual([12, 11, 10]);
  });

  it("opens the inbox when the last folder was the starred view", async () => {
    const { store } = await startedStore({
      bootstrap: () => boot([account("a")], { lastAccountId: "a", lastFolder: "__starred__" }),
    });
    expect([store.folder, store.smartView]).toEqual(["INBOX", null]);
  });

  it("shows INBOX for an account without cached folders and goes straight to the refresh", async () => {
    const { backend, store } = await startedStore({ getCachedFolders: () => [] });
    expect(store.folder).toBe("INBOX");
    expect(backend.count("getCachedMessages")).toBe(0);
    expect(backend.pending("refresh").args).toEqual(["a", "INBOX", 100, undefined]);
  });

  it("shows a failed start-up and starts again on retry, sharing one run while in flight", async () => {
    let fail = true;
    const backend = scriptedBackend({
      bootstrap: () => {
        if (fail) throw "Your settings are temporarily unavailable.";
        return boot([]);
      },
    });
    const app = createAppController(backend.api);
    const first = app.appActions.init();
    expect(app.appActions.init()).toStrictEqual(first);
    await first;
    expect(app.appStore).toMatchObject({ phase: "error", fatalError: "Your settings are temporarily unavailable." });
    fail = false;
    app.appActions.retryInit();
    await flush();
    expect(app.appStore).toMatchObject({ phase: "onboarding", fatalError: null });
    expect(backend.count("bootstrap")).toBe(2);
  });
});

describe("superseded answers", () => {
  it("drops a refresh answered after a folder switch and lets the new folder sync at once", async () => {
    const { messages, backend, store, actions } = await startedStore();
    const oldRefresh = backend.pending("refresh");
    backend.handlers.getCachedMessages = () => [message("Archive", 3)];
    void actions.selectFolder("Archive");
    expect(store.syncing).toBe(false);
    await flush();
    expect(backend.latest("refresh").args).toEqual(["a", "Archive", 100, 3]);
    expect(store.syncing).toBe(true);
    oldRefresh.resolve(sync("INBOX"));
    await flush();
    expect(store.folder).toBe("Archive");
    expect(messages().map((m) => m.uid)).toEqual([3]);
    expect(store.syncing).toBe(true);
  });

  it("still shows a refresh failure after a folder switch within the same account", async () => {
    const { backend, store, actions } = await startedStore();
    const oldRefresh = backend.pending("refresh");
    void actions.selectFolder("Archive");
    await flush();
    oldRefresh.reject("The mail server could not be reached.");
    await flush();
    expect(store.syncError).toBe("The mail server could not be reached.");
  });

  it("drops answers for an account that is no longer shown", async () => {
    const { backend, store, actions } = await startedStore();
    const refreshA = backend.pending("refresh");
    backend.handlers.getCachedFolders = undefined;
    void actions.selectAccount("b");
    const foldersB = backend.pending("getCachedFolders");
    refreshA.reject("late failure for a");
    refreshA.resolve(sync("INBOX"));
    await flush();
    expect(store).toMatchObject({ activeAccountId: "b", folders: [], syncError: null, loadingMessages: true });
    foldersB.resolve([folder("INBOX", "inbox")]);
    await flush();
    expect(store.folders.map((f) => f.path)).toEqual(["INBOX"]);
  });

  it("keeps the message opened last when an earlier open answers late", async () => {
    const { backend, store, actions } = await startedStore();
    void actions.openMessage(inbox[0]);
    void actions.openMessage(inbox[1]);
    const [first, second] = backend.calls.filter((c) => c.method === "getMessage");
    second.resolve(detail(inbox[1]));
    await flush();
    first.resolve(detail(inbox[0]));
    await flush();
    expect([store.activeMessage?.uid, store.selectedUid, store.loadingMessage]).toEqual([11, 11, false]);
  });

  it("applies a refresh answer to the folder on view", async () => {
    const { messages, backend, store, app } = await startedStore();
    const inboxBefore = store.folders[0];
    const answer = sync("INBOX", [message("INBOX", 13), ...inbox], { account: account("a", { label: "new" }) });
    answer.folders[0].unread = 3;
    backend.pending("refresh").resolve(answer);
    await flush();
    expect(messages().map((m) => m.uid)).toEqual([13, 12, 11, 10]);
    // The same folder records with new counts: lists drawn from them keep their elements and focus.
    expect(store.folders[0]).toBe(inboxBefore);
    expect(store.folders.map((f) => [f.path, f.unread])).toEqual([["INBOX", 3], ["Archive", 0], ["Trash", 0]]);
    expect([store.lastSync, store.syncing, store.settings.lastFolder]).toEqual([1_700_000_999_000, false, "INBOX"]);
    expect(app.activeAccount()?.label).toBe("new");
  });
});

describe("the starred view", () => {
  it("reads starred mail from the cache with no refresh, and a refresh there reads it again", async () => {
    const starred = [message("INBOX", 11, { isStarred: true })];
    const { backend, store, actions } = await startedStore({ getStarred: () => starred });
    backend.pending("refresh").resolve(sync("INBOX"));
    await flush();
    const refreshes = backend.count("refresh");
    await actions.selectStarred();
    await flush();
    expect(store).toMatchObject({ folder: "__starred__", smartView: "starred", loadingMessages: false, syncing: false });
    expect(store.settings.lastFolder).toBe("__starred__");
    expect(backend.calls.filter((c) => c.method === "rememberSelection").pop()!.args).toEqual(["a", "__starred__"]);
    expect(backend.count("refresh")).toBe(refreshes);
    await actions.selectStarred();
    expect([backend.count("getStarred"), backend.count("refresh")]).toEqual([2, refreshes]);
  });
});

describe("the starred view's selection", () => {
  // Two folders whose UIDs repeat: the row is named by folder and UID together.
  const starred = [
    message("INBOX", 8, { isStarred: true, date: 5_000 }),
    message("INBOX", 7, { isStarred: true, date: 4_000 }),
    message("Archive", 7, { isStarred: true, date: 3_000 }),
    message("Archive", 6, { isStarred: true, date: 2_000 }),
  ];

  it("selects, steps from and reopens the message of the folder clicked, not its namesake", async () => {
    const { backend, store, actions } = await startedStore({ getStarred: () => copy(starred) });
    await actions.selectStarred();
    await flush();
    const opening = actions.openMessage(starred[2]);
    // Selected at once, while the message loads: Archive/7 alone.
    expect([store.selectedFolder, store.selectedUid]).toEqual(["Archive", 7]);
    backend.pending("getMessage").resolve(detail(starred[2]));
    await opening;
    const opened = () => [backend.latest("getMessage").args[1], backend.latest("getMessage").args[2]];
    actions.selectRelative(1);
    expect(opened()).toEqual(["Archive", 6]);
    backend.latest("getMessage").resolve(detail(starred[3]));
    await flush();
    actions.selectRelative(-1);
    expect(opened()).toEqual(["Archive", 7]);
    backend.latest("getMessage").resolve(detail(starred[2]));
    await flush();
    actions.selectRelative(-1);
    expect(opened()).toEqual(["INBOX", 7]);
  });
});

describe("refresh failures and single flight", () => {
  it("toasts a failed refresh only when the user asked for it", async () => {
    const { backend, store, actions } = await startedStore();
    backend.pending("refresh").reject("Sign-in was rejected.");
    await flush();
    expect([store.syncError, store.toasts.length]).toEqual(["Sign-in was rejected.", 0]);
    void actions.selectFolder("INBOX");
    void actions.selectFolder("INBOX");
    await flush();
    expect(backend.count("refresh")).toBe(2);
    backend.pending("refresh").reject(new Error("Sign-in was rejected."));
    await flush();
    expect(store.toasts.map((t) => [t.kind, t.title, t.message])).toEqual([
      ["error", "Couldn't sync this folder", "Sign-in was rejected."],
    ]);
  });
});

describe("optimistic read and star changes", () => {
  it("marks an opened message read at once and takes it back silently when the flag fails", async () => {
    const { messages, backend, store, actions } = await startedStore({ getMessage: () => detail(inbox[0]) });
    await actions.openMessage(inbox[0]);
    expect(messages()[0].isRead).toBe(true);
    expect(store.activeMessage?.isRead).toBe(true);
    expect(store.folders[0].unread).toBe(1);
    const flag = backend.pending("setFlag");
    expect(flag.args).toEqual(["a", "INBOX", 12, "read", true]);
    flag.reject("The message could not be updated.");
    await flush();
    expect([messages()[0].isRead, store.activeMessage?.isRead, store.folders[0].unread]).toEqual([false, false, 2]);
    expect(store.toasts).toEqual([]);
  });

  it("moves the unread count once when the row and the reader both show the message", async () => {
    const { messages, store, actions } = await startedStore({ getMessage: () => detail(inbox[1]), setFlag: () => null });
    await actions.openMessage(inbox[1]);
    await actions.markActiveRead(false);
    expect([messages()[1].isRead, store.activeMessage?.isRead, store.folders[0].unread]).toEqual([false, false, 3]);
  });

  it("stars at once and takes the star back with a toast when the flag fails", async () => {
    const { messages, backend, store, actions } = await startedStore({ getMessage: () => detail(inbox[1]) });
    await actions.openMessage(inbox[1]);
    const toggling = actions.toggleStar(messages()[1]);
    expect([messages()[1].isStarred, store.activeMessage?.isStarred]).toEqual([true, true]);
    backend.pending("setFlag").reject("The message could not be updated.");
    await toggling;
    expect([messages()[1].isStarred, store.activeMessage?.isStarred]).toEqual([false, false]);
    expect(store.toasts.map((t) => t.title)).toEqual(["Could not update the star"]);
  });

  // The refresh's answer was read on the server before the change reached it: UID 12 unread, 2 unread in all.
  it.each([
    ["made while the refresh ran", "during"],
    ["still being written when the refresh began", "before"],
    ["written only after the refresh answered", "after"],
  ] as const)("keeps a change of read and star %s, and the unread count with it", async (_name, when) => {
    const { messages, backend, store, actions } = await startedStore({ getMessage: () => detail(inbox[0]) });
    if (when !== "during") {
      backend.pending("refresh").resolve(sync("INBOX"));
      await flush();
    }
    await actions.openMessage(inbox[0]);
    const starring = actions.toggleStar(messages()[0]);
    if (when !== "during") void actions.refreshCurrent();
    const refresh = backend.pending("refresh");
    if (when !== "after") {
      for (const flag of backend.calls.filter((c) => c.method === "setFlag")) flag.resolve(null);
      await starring;
    }
    refresh.resolve(sync("INBOX"));
    await flush();
    const row = messages().find((m) => m.uid === 12)!;
    expect([row.isRead, row.isStarred, store.folders[0].unread]).toEqual([true, true, 1]);
    for (const flag of backend.calls.filter((c) => c.method === "setFlag" && !c.settled)) flag.resolve(null);
    await starring;
    // Once written, the server's word holds again: here another client read UID 10.
    void actions.refreshCurrent();
    const seen = [{ ...inbox[0], isRead: true, isStarred: true }, inbox[1], { ...inbox[2], isRead: true }];
    const counted = copy(folders).map((f) => (f.path === "INBOX" ? { ...f, unread: 0 } : f));
    backend.pending("refresh").resolve(sync("INBOX", seen, { folders: counted }));
    await flush();
    expect([...messages().map((m) => m.isRead), store.folders[0].unread]).toEqual([true, true, true, 0]);
  });
});

describe("older mail", () => {
  it("merges without duplicates, sorted by date then UID, and stops after an empty answer", async () => {
    const { messages, backend, store, actions } = await startedStore();
    const same = message("INBOX", 9, { date: inbox[2].date });
    const older = message("INBOX", 5, { date: 1 });
    const loading = actions.loadOlder();
    expect(backend.pending("loadOlder").args).toEqual(["a", "INBOX", 10, 60]);
    backend.pending("loadOlder").resolve([older, message("INBOX", 11), same]);
    await loading;
    expect(messages().map((m) => m.uid)).toEqual([12, 11, 10, 9, 5]);
    const again = actions.loadOlder();
    backend.pending("loadOlder").resolve([]);
    await again;
    expect([store.olderExhausted, store.loadingOlder]).toEqual([true, false]);
    await actions.loadOlder();
    expect(backend.count("loadOlder")).toBe(2);
  });
});

describe("older mail after a refresh", () => {
  // A full answer (the 400 newest) with a page of older mail loaded below it.
  const newest = Array.from({ length: 400 }, (_, i) => message("INBOX", 1000 - i));
  const older = Array.from({ length: 150 }, (_, i) => message("INBOX", 600 - i, { isRead: true, isStarred: false }));
  const uids = (list: readonly { uid: number }[]) => list.map((m) => m.uid);

  async function scrolledFar() {
    const started = await startedStore({ getCachedMessages: () => copy(newest) });
    started.backend.pending("refresh").resolve(sync("INBOX", newest));
    await flush();
    const loading = started.actions.loadOlder();
    started.backend.pending("loadOlder").resolve(copy(older));
    await loading;
    return started;
  }

  it("drops deep rows another client expunged and shows flags it changed, after one refresh and no other command", async () => {
    const { messages, backend, actions } = await scrolledFar();
    const calls = backend.calls.length;
    const untouched = messages().find((m) => m.uid === 500);
    void actions.refreshCurrent();
    const refresh = backend.pending("refresh");
    // The lowest loaded UID goes with the refresh; the core checks from there up.
    expect(refresh.args).toEqual(["a", "INBOX", 100, 451]);
    refresh.resolve(
      sync("INBOX", newest, {
        loaded: { from: 451, present: [[451, 549], [551, 1000]], unread: [[560, 560]], starred: [[470, 470]] },
      }),
    );
    await flush();
    expect(backend.calls.length).toBe(calls + 1);
    expect(uids(messages())).toEqual([...uids(newest), ...uids(older).filter((uid) => uid !== 550)]);
    const row = (uid: number) => messages().find((m) => m.uid === uid)!;
    expect([row(560).isRead, row(560).isStarred, row(470).isRead, row(470).isStarred]).toEqual([false, false, true, true]);
    // Rows the check did not change keep their records.
    expect(row(500)).toBe(untouched);
  });

  it("keeps the deep rows as they were when the refresh fails or answers no check", async () => {
    const { messages, backend, store, actions } = await scrolledFar();
    const before = messages().slice();
    void actions.refreshCurrent();
    backend.pending("refresh").reject("The mail server could not be reached.");
    await flush();
    expect(messages()).toEqual(before);
    expect(store.syncError).toBe("The mail server could not be reached.");

    void actions.refreshCurrent();
    backend.pending("refresh").resolve(sync("INBOX", newest));
    await flush();
    expect(messages().length).toBe(550);
    expect(backend.count("loadOlder")).toBe(1);
  });

  it("leaves a flag the user changed while the refresh ran, and rows loaded meanwhile below the check", async () => {
    const { messages, backend, actions } = await scrolledFar();
    void actions.refreshCurrent();
    const refresh = backend.pending("refresh");
    backend.handlers.setFlag = () => null;
    await actions.toggleStar(messages().find((m) => m.uid === 470)!);
    const loading = actions.loadOlder();
    backend.pending("loadOlder").resolve([message("INBOX", 440), message("INBOX", 439)]);
    await loading;
    refresh.resolve(sync("INBOX", newest, { loaded: { from: 451, present: [[451, 1000]], unread: [], starred: [] } }));
    await flush();
    expect(messages().find((m) => m.uid === 470)!.isStarred).toBe(true);
    expect(uids(messages()).slice(-2)).toEqual([440, 439]);
  });

  it("drops the deep rows when the folder's UIDVALIDITY changed under them", async () => {
    const { messages, backend, actions } = await scrolledFar();
    void actions.refreshCurrent();
    const renumbered = copy(folders).map((f) => (f.path === "INBOX" ? { ...f, uidValidity: 2 } : f));
    backend.pending("refresh").resolve(sync("INBOX", newest, { folders: renumbered, loaded: { from: 451, present: [[1, 1000]], unread: [], starred: [] } }));
    await flush();
    expect(uids(messages())).toEqual(uids(newest));
  });
});

describe("settings", () => {
  it("applies at once and saves the whole record once, 220 ms after the last of quick changes", async () => {
    const { backend, store, actions } = await startedStore({ updateSettings: (s) => s });
    vi.useFakeTimers();
    actions.patchSettings({ theme: "dark" });
    expect(document.documentElement.dataset.theme).toBe("dark");
    vi.advanceTimersByTime(100);
    actions.patchSettings({ density: "compact" });
    vi.advanceTimersByTime(219);
    expect(backend.count("updateSettings")).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(backend.count("updateSettings")).toBe(1);
    expect(backend.calls.find((c) => c.method === "updateSettings")!.args[0]).toEqual({ ...store.settings });
    expect(store.settings).toMatchObject({ theme: "dark", density: "compact", lastAccountId: "a", lastFolder: "INBOX" });
  });

  it("keeps the new value and shows a toast when the save fails", async () => {
    const { store, actions } = await startedStore({
      updateSettings: () => {
        throw "Could not save your settings: disk full";
      },
    });
    vi.useFakeTimers();
    actions.patchSettings({ markReadOnOpen: false });
    await vi.advanceTimersByTimeAsync(220);
    expect(store.settings.markReadOnOpen).toBe(false);
    expect(store.toasts.map((t) => [t.title, t.message])).toEqual([
      ["Couldn't save your preference", "Could not save your settings: disk full"],
    ]);
  });
});

describe("toasts", () => {
  it("keeps at most four, and each leaves after its own lifetime", async () => {
    vi.useFakeTimers();
    const app = createAppController(scriptedBackend().api);
    const { appActions: actions, appStore: store } = app;
    actions.pushToast("error", "E1", "first");
    for (const n of [2, 3, 4, 5]) actions.pushToast("info", `I${n}`);
    expect(store.toasts.map((t) => t.title)).toEqual(["I2", "I3", "I4", "I5"]);
    expect(store.toasts.map((t) => t.id)).toEqual([2, 3, 4, 5]);
    expect("message" in store.toasts[0]).toBe(false);
    actions.dismissToast(3);
    actions.pushToast("error", "E6");
    vi.advanceTimersByTime(4_199);
    expect(store.toasts.map((t) => t.title)).toEqual(["I2", "I4", "I5", "E6"]);
    vi.advanceTimersByTime(1);
    expect(store.toasts.map((t) => t.title)).toEqual(["E6"]);
    vi.advanceTimersByTime(6_500 - 4_200 - 1);
    expect(store.toasts).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(store.toasts).toHaveLength(0);
  });
});

describe("accounts", () => {
  it("rejects a failed save with the display text and changes nothing", async () => {
    const { store, actions } = await startedStore({
      saveAccount: () => {
        throw "“bad” is not a valid email address.";
      },
    });
    actions.openAccountWizard("add");
    const input = { ...account("x"), id: null, password: "pw" };
    await expect(actions.saveAccount(input)).rejects.toThrow("“bad” is not a valid email address.");
    expect(store.accountWizard).toEqual({ mode: "add", accountId: null });
    expect(store.accounts.map((a) => a.id)).toEqual(["a", "b"]);
  });

  it("connects a new account and opens its inbox", async () => {
    const saved = boot([account("a"), account("b"), account("c")]);
    const { store, actions } = await startedStore({ saveAccount: () => saved });
    actions.openSettings("accounts");
    const answer = await actions.saveAccount({ ...account("c"), id: null, password: "pw" });
    expect(answer).toEqual(saved);
    expect(store).toMatchObject({ activeAccountId: "c", settingsOpen: false, accountWizard: null });
    expect(store.toasts.map((t) => [t.title, t.message])).toEqual([["Inbox connected", "Your mail is ready when you are."]]);
  });

  it("reloads an edited account only when it is the one shown, on its inbox from the starred view", async () => {
    const { backend, store, actions } = await startedStore({
      saveAccount: () => boot([account("a"), account("b", { displayName: "Bee" })]),
      getStarred: () => [],
    });
    const loadsBefore = backend.count("getCachedFolders");
    await actions.saveAccount({ ...account("b"), id: "b", password: null });
    expect(backend.count("getCachedFolders")).toBe(loadsBefore);
    expect(store.toasts.map((t) => t.title)).toEqual(["Account updated"]);
    await actions.selectStarred();
    await actions.saveAccount({ ...account("a"), id: "a", password: null });
    await flush();
    expect(backend.count("getCachedFolders")).toBe(loadsBefore + 1);
    expect([store.folder, store.smartView]).toEqual(["INBOX", null]);
  });

  it("goes back to onboarding when the last account is removed", async () => {
    const { backend, store, actions } = await startedStore({ deleteAccount: () => boot([], { lastAccountId: null }) });
    const lateRefresh = backend.pending("refresh");
    actions.openSettings();
    await actions.deleteAccount("a");
    expect(store).toMatchObject({ phase: "onboarding", activeAccountId: null, folder: null, settingsOpen: false, syncing: false });
    lateRefresh.resolve(sync("INBOX"));
    await flush();
    expect(store.folders).toEqual([]);
    expect(store.toasts.map((t) => t.title)).toEqual(["Account disconnected"]);
  });

  it("loads the account the core names after removing the active one", async () => {
    const { store, actions } = await startedStore({ deleteAccount: () => boot([account("b")], { lastAccountId: "b" }) });
    actions.openSettings();
    await actions.deleteAccount("a");
    expect([store.activeAccountId, store.settingsOpen, store.settings.lastAccountId]).toEqual(["b", true, "b"]);
  });
});

describe("list navigation", () => {
  it("filters by flag and search text, and steps through the visible list", async () => {
    const { app, store, actions } = await startedStore({ getMessage: (_a, f, uid) => detail(message(f, uid)) });
    actions.setFilter("unread");
    expect(app.visibleMessages().map((m) => m.uid)).toEqual([12, 10]);
    actions.setFilter("all");
    actions.setSearch("  SENDER11@mail ");
    expect(app.visibleMessages().map((m) => m.uid)).toEqual([11]);
    actions.setSearch("");
    actions.selectRelative(-1);
    await flush();
    expect(store.selectedUid).toBe(10);
    actions.selectRelative(1);
    await flush();
    expect(store.selectedUid).toBe(10);
    actions.selectRelative(-1);
    await flush();
    expect(store.selectedUid).toBe(11);
  });
});
