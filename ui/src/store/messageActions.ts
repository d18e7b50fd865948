// Actions on the open message (read, star, move, delete) and on the composer.
// Read and star changes show at once and are taken back when the core refuses.
import { batch } from "solid-js";
import type { Account, ComposeDraft, Contact, Folder, MessageDetail, SendResult } from "../api/types";
import { describeError } from "../api/backend";
import { escapeHtml, senderName } from "../lib/format";
import type { StoreContext } from "./controller";
import type { ComposerMode, ComposerState } from "./state";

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
}

const EMPTY_PARAGRAPH = "<p><br></p>";

export function formatContact(contact: Contact): string {
  const name = contact.name.trim();
  return name ? `${name} <${contact.email}>` : contact.email;
}

export function signatureHtml(account: Pick<Account, "signature">): string {
  if (!account.signature.trim()) return "";
  const lines = account.signature.split("\n").map(escapeHtml).join("<br>");
  return `${EMPTY_PARAGRAPH}<p style="color:#817a80;font-size:12.5px;line-height:1.6;letter-spacing:.005em">${lines}</p>`;
}

function quoteBlock(source: MessageDetail, dateText: string): string {
  // Mail text ends its lines with CR LF; a line left with only its CR (or only
  // blanks) would be an empty div, drawn with no height, and the blank line
  // between two paragraphs would vanish.
  const lines = (source.text || source.preview || "").split(/\r\n|\r|\n/);
  const quoted = lines.map((line) => `<div>${line.trim() ? escapeHtml(line) : "<br>"}</div>`).join("");
  return (
    EMPTY_PARAGRAPH +
    `<p style="color:#8b8388;font-size:12px;line-height:1.6;padding-top:14px;border-top:1px solid #e7e1dc">` +
    `On ${escapeHtml(dateText)}, ${escapeHtml(senderName(source))} wrote:</p>` +
    `<blockquote style="margin:0;padding-left:16px;border-left:2px solid #e3ddd8;color:#6f676c;font-size:13px;line-height:1.65">` +
    `${quoted}</blockquote>`
  );
}

/** The composer's start values for a mode; null when a reply has nothing to answer. */
export function buildComposerDraft(
  account: Account,
  mode: ComposerMode,
  source: MessageDetail | null,
): ComposerState | null {
  const sig = signatureHtml(account);
  if (mode === "new") {
    return {
      mode,
      accountId: account.id,
      source: null,
      initial: { to: [], cc: [], subject: "", html: EMPTY_PARAGRAPH + sig, inReplyTo: null, references: [] },
    };
  }
  if (!source) return null;
  const dateText = new Date(source.date).toLocaleString(undefined, { dateStyle: "medium", timeStyle: "short" });
  const quote = quoteBlock(source, dateText);
  if (mode === "forward") {
    const subject = /^fwd:/i.test(source.subject) ? source.subject : `Fwd: ${source.subject}`;
    const header =
      `<p style="color:#8b8388;font-size:12px">---------- Forwarded message ----------<br>` +
      `From: ${escapeHtml(senderName(source))} &lt;${escapeHtml(source.fromEmail)}&gt;<br>` +
      `Date: ${escapeHtml(dateText)}<br>Subject: ${escapeHtml(source.subject)}</p>`;
    return {
      mode,
      accountId: account.id,
      source,
      initial: { to: [], cc: [], subject, html: EMPTY_PARAGRAPH + header + quote + sig, inReplyTo: null, references: [] },
    };
  }
  const answered: Contact = source.replyTo[0] ?? { name: source.fromName, email: source.fromEmail };
  const seen = new Set([answered.email.toLowerCase(), account.email.toLowerCase()]);
  const cc: string[] = [];
  if (mode === "replyAll") {
    for (const contact of [...source.to, ...source.cc]) {
      const address = contact.email.toLowerCase();
      if (!contact.email || seen.has(address)) continue;
      seen.add(address);
      cc.push(formatContact(contact));
    }
  }
  const references = [...source.references];
  if (source.messageId && !references.includes(source.messageId)) references.push(source.messageId);
  const subject = /^re:/i.test(source.subject) ? source.subject : `Re: ${source.subject}`;
  return {
    mode,
    accountId: account.id,
    source,
    initial: {
      to: [formatContact(answered)],
      cc,
      subject,
      html: EMPTY_PARAGRAPH + quote + sig,
      inReplyTo: source.messageId ?? null,
      references,
    },
  };
}

export function createMessageActions(ctx: StoreContext): MessageActions {
  const { store, setStore, backend, derived, pushToast } = ctx;
  const isOpen = (folder: string, uid: number) =>
    store.activeMessage != null && store.activeMessage.folder === folder && store.activeMessage.uid === uid;
  const matches = (folder: string, uid: number) => (m: { folder: string; uid: number }) =>
    m.folder === folder && m.uid === uid;

  function applyReadState(folder: string, uid: number, value: boolean) {
    const rowChanged = store.messages.some((m) => matches(folder, uid)(m) && m.isRead !== value);
    const openChanged = isOpen(folder, uid) && store.activeMessage!.isRead !== value;
    if (!rowChanged && !openChanged) return;
    batch(() => {
      if (rowChanged) setStore("messages", (m) => matches(folder, uid)(m) && m.isRead !== value, "isRead", value);
      if (openChanged) setStore("activeMessage", "isRead", value);
      setStore("folders", (f) => f.path === folder, "unread", (n) => (value ? Math.max(0, n - 1) : n + 1));
    });
  }

  function applyStarState(folder: string, uid: number, value: boolean) {
    batch(() => {
      setStore("messages", matches(folder, uid), "isStarred", value);
      if (isOpen(folder, uid)) setStore("activeMessage", "isStarred", value);
    });
  }

  async function setReadState(folder: string, uid: number, value: boolean, toast = true) {
    const row = store.messages.find(matches(folder, uid));
    const previous = isOpen(folder, uid) ? store.activeMessage!.isRead : row ? row.isRead : false;
    if (previous === value) return;
    applyReadState(folder, uid, value);
    const accountId = store.activeAccountId;
    if (!accountId) return;
    try {
      await backend.setFlag(accountId, folder, uid, "read", value);
    } catch (reason) {
      applyReadState(folder, uid, previous);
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
      await backend.setFlag(accountId, folder, uid, "starred", next);
    } catch (reason) {
      applyStarState(folder, uid, !next);
      pushToast("error", "Could not update the star", describeError(reason));
    }
  }

  function dropMessageLocally(folder: string, uid: number, wasUnread: boolean) {
    batch(() => {
      setStore("messages", (messages) => messages.filter((m) => !matches(folder, uid)(m)));
      setStore("folders", (f) => f.path === folder, (f) => ({
        total: Math.max(0, f.total - 1),
        unread: wasUnread ? Math.max(0, f.unread - 1) : f.unread,
      }));
      ctx.closeMessage();
    });
  }

  /** The open message and the account, unless a move or deletion already runs. */
  function actionTarget() {
    const open = store.activeMessage;
    const accountId = store.activeAccountId;
    if (!open || !accountId || store.messageAction) return null;
    return { accountId, folder: open.folder, uid: open.uid, wasUnread: !open.isRead };
  }

  async function moveActive(targetPath: string, successTitle: string) {
    const target = actionTarget();
    if (!target || target.folder === targetPath) return;
    setStore("messageAction", "move");
    try {
      await backend.moveMessage(target.accountId, target.folder, target.uid, targetPath);
      dropMessageLocally(target.folder, target.uid, target.wasUnread);
      pushToast("success", successTitle);
    } catch (reason) {
      pushToast("error", "Couldn't move the message", describeError(reason));
    } finally {
      setStore("messageAction", null);
    }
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
    setStore("messageAction", "delete");
    try {
      await backend.deleteForever(target.accountId, target.folder, target.uid);
      dropMessageLocally(target.folder, target.uid, target.wasUnread);
      pushToast("success", "Deleted permanently");
    } catch (reason) {
      pushToast("error", "Couldn't delete the message", describeError(reason));
    } finally {
      setStore("messageAction", null);
    }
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
    toggleStar,
    archiveActive,
    trashActive,
    moveActiveTo,
    deleteForeverActive,
    openComposer,
    closeComposer: () => setStore("composer", null),
    sendDraft,
  };
}
