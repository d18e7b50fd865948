import { describe, expect, it } from "vitest";
import { createAppController } from "../../src/store/controller";
import { account, boot, detail, folder, message } from "./support/fixtures";
import { flush, scriptedBackend } from "./support/scriptedBackend";

async function openedStore(folders = [folder("INBOX", "inbox", 1, 10), folder("Archive", "archive", 0, 5), folder("Trash", "trash", 0, 3)]) {
  const row = message("INBOX", 42, { isRead: false });
  const backend = scriptedBackend({
    bootstrap: () => boot([account("a")], { lastAccountId: "a", lastFolder: "INBOX", markReadOnOpen: false }),
    getCachedFolders: () => structuredClone(folders),
    getCachedMessages: () => [structuredClone(row), message("INBOX", 41)],
    rememberSelection: () => null,
    getMessage: () => detail(structuredClone(row)),
  });
  const app = createAppController(backend.api);
  await app.appActions.init();
  await app.appActions.openMessage(row);
  await flush();
  return { backend, store: app.appStore, messages: app.messages, actions: app.appActions };
}

describe("actions on the open message", () => {
  it("archives: removes the row, lowers the source counts, closes the reader, runs once at a time", async () => {
    const { messages, backend, store, actions } = await openedStore();
    const first = actions.archiveActive();
    void actions.archiveActive();
    expect(store.messageAction).toBe("move");
    expect(backend.count("moveMessage")).toBe(1);
    expect(backend.pending("moveMessage").args).toEqual(["a", "INBOX", 42, "Archive"]);
    backend.pending("moveMessage").resolve(null);
    await first;
    expect(messages().map((m) => m.uid)).toEqual([41]);
    expect([store.folders[0].unread, store.folders[0].total, store.folders[1].total]).toEqual([0, 9, 5]);
    expect([store.activeMessage, store.messageAction]).toEqual([null, null]);
    expect(store.toasts.map((t) => [t.kind, t.title])).toEqual([["success", "Archived"]]);
  });

  it("keeps the message when the move fails", async () => {
    const { messages, backend, store, actions } = await openedStore();
    const trashing = actions.trashActive();
    backend.pending("moveMessage").reject("The message could not be moved.");
    await trashing;
    expect([store.activeMessage?.uid, messages().length, store.messageAction]).toEqual([42, 2, null]);
    expect(store.toasts.map((t) => [t.title, t.message])).toEqual([["Couldn't move the message", "The message could not be moved."]]);
  });

  it("reports a missing archive or trash folder and ignores a move to the message's own folder", async () => {
    const { backend, store, actions } = await openedStore([folder("INBOX", "inbox", 1, 10)]);
    await actions.archiveActive();
    await actions.trashActive();
    await actions.moveActiveTo(store.folders[0]);
    expect(backend.count("moveMessage")).toBe(0);
    expect(store.toasts.map((t) => [t.kind, t.title])).toEqual([
      ["info", "No archive folder found"],
      ["error", "No trash folder found"],
    ]);
  });

  it("opens one composer at most", async () => {
    const { store, actions } = await openedStore();
    actions.openComposer("reply");
    actions.openComposer("new");
    expect(store.composer?.mode).toBe("reply");
    expect(store.toasts.map((t) => t.title)).toEqual(["A message is already open"]);
  });
});

describe("moves and deletions that finish after the user moved on", () => {
  // Two accounts whose inboxes have the same name and the same UIDs.
  async function twoAccounts() {
    const folders = () => [folder("INBOX", "inbox", 1, 10), folder("Archive", "archive", 0, 5), folder("Trash", "trash", 0, 3)];
    const backend = scriptedBackend({
      bootstrap: () => boot([account("a"), account("b")], { lastAccountId: "a", lastFolder: "INBOX", markReadOnOpen: false }),
      getCachedFolders: folders,
      getCachedMessages: (_account: string, path: string) => (path === "INBOX" ? [message("INBOX", 42, { isRead: false }), message("INBOX", 41)] : []),
      rememberSelection: () => null,
      getMessage: (_account: string, path: string, uid: number) => detail(message(path, uid, { isRead: uid !== 42 })),
    });
    const app = createAppController(backend.api);
    await app.appActions.init();
    await app.appActions.openMessage({ folder: "INBOX", uid: 42 });
    await flush();
    return { backend, store: app.appStore, messages: app.messages, actions: app.appActions };
  }

  it.each([
    ["an archive", (a: ReturnType<typeof createAppController>["appActions"]) => a.archiveActive(), "moveMessage"],
    ["a permanent deletion", (a: ReturnType<typeof createAppController>["appActions"]) => a.deleteForeverActive(), "deleteForever"],
  ] as const)("%s answered after a switch of account leaves the other account's folder, rows and open message alone", async (_what, act, command) => {
    const { backend, store, messages, actions } = await twoAccounts();
    const running = act(actions);
    await actions.selectAccount("b");
    await actions.openMessage({ folder: "INBOX", uid: 42 });
    await flush();
    backend.pending(command).resolve(null);
    await running;
    expect(store.activeAccountId).toBe("b");
    expect([store.folders[0].unread, store.folders[0].total]).toEqual([1, 10]);
    expect(messages().map((m) => m.uid)).toEqual([42, 41]);
    expect(store.activeMessage?.uid).toBe(42);
    expect(store.messageAction).toBeNull();
  });

  it("closes only its own message when another one was opened meanwhile", async () => {
    const { backend, store, messages, actions } = await twoAccounts();
    const running = actions.trashActive();
    await actions.openMessage({ folder: "INBOX", uid: 41 });
    backend.pending("moveMessage").resolve(null);
    await running;
    expect(store.activeMessage?.uid).toBe(41);
    expect(messages().map((m) => m.uid)).toEqual([41]);
    expect([store.folders[0].unread, store.folders[0].total]).toEqual([0, 9]);
    expect(store.toasts.map((t) => t.title)).toEqual(["Moved to Trash"]);
  });

  it("leaves the next message free while the move of the one before still runs, and each shows only its own", async () => {
    const { backend, store, actions } = await twoAccounts();
    const first = actions.archiveActive();
    await actions.openMessage({ folder: "INBOX", uid: 41 });
    expect([store.activeMessage?.uid, store.messageAction]).toEqual([41, null]);
    const second = actions.trashActive();
    expect(store.messageAction).toBe("move");
    expect(backend.calls.filter((c) => c.method === "moveMessage").map((c) => c.args)).toEqual([
      ["a", "INBOX", 42, "Archive"],
      ["a", "INBOX", 41, "Trash"],
    ]);
    backend.pending("moveMessage").resolve(null);
    await first;
    // 42's move ended; 41's still runs and still shows.
    expect([store.activeMessage?.uid, store.messageAction]).toEqual([41, "move"]);
    backend.pending("moveMessage").resolve(null);
    await second;
    expect([store.activeMessage, store.messageAction]).toEqual([null, null]);
  });

  it("does not start a second action on a message whose first one still runs after a switch of view", async () => {
    const { backend, store, actions } = await twoAccounts();
    const running = actions.archiveActive();
    await actions.selectFolder("Trash");
    await actions.selectFolder("INBOX");
    await actions.openMessage({ folder: "INBOX", uid: 42 });
    await flush();
    expect(store.messageAction).toBe("move");
    await actions.trashActive();
    await actions.deleteForeverActive();
    expect([backend.count("moveMessage"), backend.count("deleteForever")]).toEqual([1, 0]);
    backend.pending("moveMessage").resolve(null);
    await running;
    expect([store.activeMessage, store.messageAction]).toEqual([null, null]);
  });
});
