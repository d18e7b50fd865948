// Actions on the open message (read, star, move, delete) and on the composer.
// Read and star changes show at once and are taken back when the core refuses.
import { batch } from "solid-js";
import type { ComposeDraft, Folder, MessageDetail, SendResult } from "../api/types";
import { describeError } from "../lib/errors";
import { buildComposerDraft } from "../views/composer/composerDraft";
import type { ComposerMode, StoreContext } from "./state";

export interface MessageActions {
  setReadState(folder: string, uid: number, value: boolean, toast?: boolean): Promise<void>;
  markActiveRead(value: boolean): Promise<void>;
  toggleStar(message: { folder: string; uid: number; isStarred: boolean }): Promise<void>;
  archiveActive(): Promise<void>;
  trashActive(): Promise<void>;
  moveActiveTo(folder: Folder): Promise<void>;
  deleteForeverActive(): Promise<void>;
  openComposer(mode?: ComposerMode): void;
  closeComposer(): void;
  sendDraft(accountId: string, draft: ComposeDraft): Promise<SendResult>;
  /** The move or deletion still running for a message, whatever the view now shows. */
  runningAction(accountId: string, folder: string, uid: number): "move" | "delete" | null;
  /** Whether a read or star change of a loaded message is still on its way to the server. */
  flagChangeRunning(folder: string, uid: number): boolean;
}

export function createMessageActions(ctx: StoreContext): MessageActions {
  const { store, setStore, loaded, backend, derived, pushToast } = ctx;
  const isOpen = (folder: string, uid: number) =>
    store.activeMessage != null && store.activeMessage.folder === folder && store.activeMessage.uid === uid;
  const matches = (folder: string, uid: number) => (m: { folder: string; uid: number }) =>
    m.folder === folder && m.uid === uid;

  function applyReadState(folder: string, uid: number, value: boolean) {
    const openChanged = isOpen(folder, uid) && store.activeMessage!.isRead !== value;
    batch(() => {
      const rowChanged = loaded.setFlags(folder, uid, { isRead: value });
      if (!rowChanged && !openChanged) return;
      if (openChanged) setStore("activeMessage", "isRead", value);
      setStore("folders", (f) => f.path === folder, "unread", (n) => (value ? Math.max(0, n - 1) : n + 1));
    });
  }

  // A refresh that ran beside one of these may answer the flags from before it.
  const flagWrites = new Map<string, number>();
  const flagKey = (folder: string, uid: number) => `${folder}\u0000${uid}`;
  async function writeFlag(folder: string, uid: number, write: () => Promise<unknown>) {
    const key = flagKey(folder, uid);
    flagWrites.set(key, (flagWrites.get(key) ?? 0) + 1);
    try {
      await write();
    } finally {
      const left = flagWrites.get(key)! - 1;
      if (left) flagWrites.set(key, left);
      else flagWrites.delete(key);
    }
  }

  function applyStarState(folder: string, uid: number, value: boolean) {
    batch(() => {
      loaded.setFlags(folder, uid, { isStarred: value });
      if (isOpen(folder, uid)) setStore("activeMessage", "isStarred", value);
    });
  }

  async function setReadState(folder: string, uid: number, value: boolean, toast = true) {
    const row = loaded.list().find(matches(folder, uid));
    const previous = isOpen(folder, uid) ? store.activeMessage!.isRead : row ? row.isRead : false;
    if (previous === value) return;
    applyReadState(folder, uid, value);
    const accountId = store.activeAccountId;
    if (!accountId) return;
    try {
      await writeFlag(folder, uid, () => backend.setFlag(accountId, folder, uid, "read", value));
    } catch (reason) {
      // Taken back only where it was made: another account may show a folder of the same name.
      if (store.activeAccountId === accountId) applyReadState(folder, uid, previous);
      if (toast) pushToast("error", "Could not update the read state", describeError(reason));
    }
  }

  async function markActiveRead(value: boolean) {
    const open = store.activeMessage;
    if (!open || !store.activeAccountId) return;
    await setReadState(open.folder, open.uid, value, true);
  }

  async function toggleStar(message: { folder: string; uid: number; isStarred: boolean }) {
    const accountId = store.activeAccountId;
    if (!accountId) return;
    const { folder, uid } = message;
    const next = !message.isStarred;
    applyStarState(folder, uid, next);
    try {
      await writeFlag(folder, uid, () => backend.setFlag(accountId, folder, uid, "starred", next));
    } catch (reason) {
      if (store.activeAccountId === accountId) applyStarState(folder, uid, !next);
      pushToast("error", "Could not update the star", describeError(reason));
    }
  }

  /** Moves and deletions still running, by account, folder and UID, across every switch of view. */
  const running = new Map<string, "move" | "delete">();
  const actionKey = (accountId: string, folder: string, uid: number) => `${accountId}\u0000${folder}\u0000${uid}`;

  function runningAction(accountId: string, folder: string, uid: number) {
    return running.get(actionKey(accountId, folder, uid)) ?? null;
  }

  interface ActionTarget {
    accountId: string;
    folder: string;
    uid: number;
    wasUnread: boolean;
  }

  /** The open message and the account, unless a move or deletion already runs for it. */
  function actionTarget(): ActionTarget | null {
    const open = store.activeMessage;
    const accountId = store.activeAccountId;
    if (!open || !accountId || runningAction(accountId, open.folder, open.uid)) return null;
    return { accountId, folder: open.folder, uid: open.uid, wasUnread: !open.isRead };
  }

  // The answer may come after the user moved on: only what still shows this
  // message changes; another account's folder of the same name is not it.
  function dropMessageLocally(target: ActionTarget) {
    if (store.activeAccountId !== target.accountId) return;
    const { folder, uid, wasUnread } = target;
    batch(() => {
      loaded.remove(folder, uid);
      setStore("folders", (f) => f.path === folder, (f) => ({
        total: Math.max(0, f.total - 1),
        unread: wasUnread ? Math.max(0, f.unread - 1) : f.unread,
      }));
      if (isOpen(folder, uid)) ctx.closeMessage();
    });
  }

  async function runAction(kind: "move" | "delete", target: ActionTarget, command: () => Promise<unknown>, done: string, failed: string) {
    const key = actionKey(target.accountId, target.folder, target.uid);
    running.set(key, kind);
    setStore("messageAction", kind);
    try {
      await command();
      dropMessageLocally(target);
      pushToast("success", done);
    } catch (reason) {
      pushToast("error", failed, describeError(reason));
    } finally {
      running.delete(key);
      // Shows what runs for the message open now, which may be another one.
      const open = store.activeMessage;
      const accountId = store.activeAccountId;
      setStore("messageAction", open && accountId ? runningAction(accountId, open.folder, open.uid) : null);
    }
  }

  async function moveActive(targetPath: string, successTitle: string) {
    const target = actionTarget();
    if (!target || target.folder === targetPath) return;
    const { accountId, folder, uid } = target;
    await runAction("move", target, () => backend.moveMessage(accountId, folder, uid, targetPath), successTitle, "Couldn't move the message");
  }

  async function archiveActive() {
    const folder = derived.folderOfKind("archive", "all");
    if (!folder) {
      pushToast("info", "No archive folder found", "This provider does not expose an archive folder.");
      return;
    }
    await moveActive(folder.path, "Archived");
  }

  async function trashActive() {
    const folder = derived.folderOfKind("trash");
    if (!folder) {
      pushToast("error", "No trash folder found", "This provider does not expose a trash folder.");
      return;
    }
    await moveActive(folder.path, "Moved to Trash");
  }

  async function moveActiveTo(folder: Folder) {
    await moveActive(folder.path, `Moved to ${folder.name}`);
  }

  async function deleteForeverActive() {
    const target = actionTarget();
    if (!target) return;
    const { accountId, folder, uid } = target;
    await runAction("delete", target, () => backend.deleteForever(accountId, folder, uid), "Deleted permanently", "Couldn't delete the message");
  }

  function openComposer(mode: ComposerMode = "new") {
    if (store.composer) {
      pushToast("info", "A message is already open");
      return;
    }
    const account = derived.activeAccount();
    if (!account) return;
    const source = store.activeMessage;
    if (mode !== "new" && !source) {
      pushToast("info", "Select a message first");
      return;
    }
    const composer = buildComposerDraft(account, mode, source ? (JSON.parse(JSON.stringify(source)) as MessageDetail) : null);
    if (composer) setStore("composer", composer);
  }

  async function sendDraft(accountId: string, draft: ComposeDraft): Promise<SendResult> {
    const result = await backend.sendMessage(accountId, draft);
    setStore("composer", null);
    if (result.warning) pushToast("info", "Message sent", result.warning);
    else pushToast("success", "Message sent");
    if (derived.currentFolder()?.kind === "sent") void ctx.refreshCurrent();
    return result;
  }

  return {
    setReadState,
    markActiveRead,
    flagChangeRunning: (folder, uid) => flagWrites.has(flagKey(folder, uid)),
    toggleStar,
    archiveActive,
    trashActive,
    moveActiveTo,
    deleteForeverActive,
    openComposer,
    closeComposer: () => setStore("composer", null),
    sendDraft,
    runningAction,
  };
}
