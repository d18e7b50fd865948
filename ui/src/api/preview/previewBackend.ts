// An in-memory stand-in for the core, used when the page runs outside the
// desktop shell. It never calls the bridge and writes nothing anywhere.
import type {
  Account,
  AccountInput,
  AttachmentInfo,
  BackendApi,
  BootstrapPayload,
  Folder,
  MessageDetail,
  MessageSummary,
  Settings,
} from "../types";
import { buildSampleMail, sampleAccount, sampleAttachmentTexts, sampleFolders, sampleSettings } from "./sampleData";

const VERSION = "0.1.0";
const PLATFORM = "web-preview";
const STARRED_KEY = "__starred__";
const UID_LIMIT = 100_000;

/** A deep copy through JSON, as the core's answers would be. */
function copy<T>(value: T): T {
  return value === undefined ? value : (JSON.parse(JSON.stringify(value)) as T);
}

function wait(ms: number): Promise<void> {
  return ms > 0 ? new Promise((resolve) => setTimeout(resolve, ms)) : Promise.resolve();
}

function base64OfText(text: string): string {
  let binary = "";
  for (const byte of new TextEncoder().encode(text)) binary += String.fromCharCode(byte);
  return btoa(binary);
}

export interface PreviewState {
  accounts: Account[];
  settings: Settings;
  folders: Folder[];
  messages: Record<string, MessageSummary[]>;
  details: Record<string, MessageDetail>;
  attachments: Record<string, AttachmentInfo[]>;
  attachmentContents: Record<string, string>;
}

export function createPreviewState(loadedAt = new Date()): PreviewState {
  const mail = buildSampleMail(loadedAt);
  const contents: Record<string, string> = {};
  for (const [name, text] of Object.entries(sampleAttachmentTexts)) contents[name] = base64OfText(text);
  return copy({
    accounts: [sampleAccount],
    settings: sampleSettings,
    folders: sampleFolders,
    messages: mail.messages,
    details: mail.details,
    attachments: mail.attachments,
    attachmentContents: contents,
  });
}

export function createPreviewBackend(state: PreviewState = createPreviewState()): BackendApi {
  const key = (folder: string, uid: number) => `${folder}:${uid}`;
  const listOf = (folder: string) => (state.messages[folder] ??= []);
  const folderOf = (path: string) => state.folders.find((f) => f.path === path);
  const payload = (): BootstrapPayload => ({
    accounts: state.accounts,
    settings: state.settings,
    version: VERSION,
    platform: PLATFORM,
  });
  const recountUnread = (path: string) => {
    const folder = folderOf(path);
    if (folder) folder.unread = listOf(path).filter((m) => !m.isRead).length;
  };
  const starred = () =>
    Object.values(state.messages)
      .flat()
      .filter((m) => m.isStarred)
      .sort((a, b) => b.date - a.date);

  // A UID taken from the clock could collide with one already in the folder and
  // overwrite that message; step past every UID in use.
  const freeUid = (folder: string) => {
    const used = new Set(listOf(folder).map((m) => m.uid));
    let uid = Date.now() % UID_LIMIT;
    for (let tries = 0; (uid === 0 || used.has(uid) || key(folder, uid) in state.details) && tries < UID_LIMIT; tries++) {
      uid = (uid + 1) % UID_LIMIT;
    }
    return uid;
  };

  const answer = async <T>(ms: number, work: () => T): Promise<T> => {
    await wait(ms);
    return copy(work());
  };

  return {
    bootstrap: () => answer(160, payload),

    saveAccount: (input: AccountInput) =>
      answer(350, () => {
        const id = input.id ?? crypto.randomUUID();
        const existing = state.accounts.find((a) => a.id === id);
        const account: Account = {
          id,
          label: input.email,
          displayName: input.displayName || input.email.split("@")[0],
          email: input.email,
          provider: input.provider || "custom",
          color: existing?.color ?? sampleAccount.color,
          signature: input.signature,
          imap: input.imap,
          smtp: input.smtp,
          imapUsername: input.imapUsername,
          smtpUsername: input.smtpUsername,
          sentFolder: existing?.sentFolder ?? "Sent",
          draftsFolder: existing?.draftsFolder ?? "Drafts",
          archiveFolder: existing?.archiveFolder ?? "Archive",
          trashFolder: existing?.trashFolder ?? "Trash",
        };
        const at = state.accounts.findIndex((a) => a.id === id);
        if (at >= 0) state.accounts[at] = account;
        else state.accounts.push(account);
        if (!state.folders.some((f) => f.path === "INBOX")) state.folders.push(...copy(sampleFolders));
        state.settings.lastAccountId = id;
        state.settings.lastFolder = "INBOX";
        return payload();
      }),

    deleteAccount: (accountId) =>
      answer(250, () => {
        state.accounts = state.accounts.filter((a) => a.id !== accountId);
        if (state.settings.lastAccountId === accountId) {
          state.settings.lastAccountId = state.accounts[0]?.id ?? null;
        }
        return payload();
      }),

    updateSettings: (settings) =>
      answer(0, () => {
        state.settings = copy(settings);
        return state.settings;
      }),

    rememberSelection: (accountId, folder) =>
      answer(0, () => {
        state.settings.lastAccountId = accountId;
        state.settings.lastFolder = folder;
      }),

    testImap: () => answer(650, () => ({ ok: true, message: "Incoming mail is connected.", elapsedMs: 214 })),
    testSmtp: () => answer(760, () => ({ ok: true, message: "Outgoing mail is connected.", elapsedMs: 186 })),

    getCachedFolders: () => answer(40, () => state.folders),

    getCachedMessages: (_accountId, folder) =>
      answer(70, () => (folder === STARRED_KEY ? starred() : (state.messages[folder] ?? []))),

    getStarred: () => answer(60, starred),

    loadOlder: () => answer(380, () => [] as MessageSummary[]),

    refresh: async (accountId, folder) => {
      await wait(520);
      const account = state.accounts.find((a) => a.id === accountId) ?? state.accounts[0];
      const wanted = folder.toLowerCase();
      const target =
        state.folders.find((f) => f.path.toLowerCase() === wanted) ??
        state.folders.find((f) => f.kind === "inbox") ??
        state.folders[0];
      if (!target) throw new Error("No mail folders were returned.");
      if (target.unread > 0) recountUnread(target.path);
      return copy({
        account,
        folders: state.folders,
        messages: state.messages[target.path] ?? [],
        folder: target.path,
        syncedAt: Date.now(),
        cacheReset: false,
      });
    },

    getMessage: async (_accountId, folder, uid) => {
      await wait(120);
      const detail = state.details[key(folder, uid)];
      if (!detail) throw new Error("That message could not be opened.");
      return copy(detail);
    },

    setFlag: (_accountId, folder, uid, flag, value) =>
      answer(100, () => {
        const field = flag === "read" ? "isRead" : "isStarred";
        for (const message of listOf(folder)) if (message.uid === uid) message[field] = value;
        const detail = state.details[key(folder, uid)];
        if (detail) detail[field] = value;
        if (flag === "read") recountUnread(folder);
      }),

    moveMessage: (_accountId, source, uid, target) =>
      answer(150, () => {
        const from = listOf(source);
        const at = from.findIndex((m) => m.uid === uid);
        if (at < 0) return;
        const [message] = from.splice(at, 1);
        const newUid = freeUid(target);
        listOf(target).unshift({ ...message, folder: target, uid: newUid });
        const oldKey = key(source, uid);
        const detail = state.details[oldKey];
        delete state.details[oldKey];
        if (detail) state.details[key(target, newUid)] = { ...detail, folder: target, uid: newUid };
        const attachments = state.attachments[oldKey];
        delete state.attachments[oldKey];
        if (attachments) state.attachments[key(target, newUid)] = attachments;
        const sourceFolder = folderOf(source);
        if (sourceFolder) {
          sourceFolder.total = Math.max(0, sourceFolder.total - 1);
          if (!message.isRead) sourceFolder.unread = Math.max(0, sourceFolder.unread - 1);
        }
        const targetFolder = folderOf(target);
        if (targetFolder) targetFolder.total += 1;
      }),

    deleteForever: (_accountId, folder, uid) =>
      answer(150, () => {
        state.messages[folder] = listOf(folder).filter((m) => m.uid !== uid);
        delete state.details[key(folder, uid)];
        delete state.attachments[key(folder, uid)];
        const entry = folderOf(folder);
        if (entry) {
          entry.total = Math.max(0, entry.total - 1);
          recountUnread(folder);
        }
      }),

    sendMessage: (_accountId, draft) =>
      answer(800, () => {
        const sender = state.accounts[0] ?? sampleAccount;
        const now = Date.now();
        const summary: MessageSummary = {
          uid: freeUid("Sent"),
          folder: "Sent",
          subject: draft.subject || "(No subject)",
          fromName: sender.displayName,
          fromEmail: sender.email,
          to: draft.to.map((email) => ({ name: "", email })),
          preview: draft.text.slice(0, 180),
          date: now,
          internalDate: now,
          size: draft.html.length,
          isRead: true,
          isStarred: false,
          hasAttachments: draft.attachments.length > 0,
          hasBody: true,
          messageId: null,
        };
        const attachments: AttachmentInfo[] = draft.attachments.map((a, index) => ({
          index,
          name: a.name,
          mime: a.mime,
          size: Math.floor((a.data.length * 3) / 4),
          isInline: false,
        }));
        listOf("Sent").unshift(summary);
        state.details[key("Sent", summary.uid)] = {
          ...summary,
          cc: draft.cc.map((email) => ({ name: "", email })),
          bcc: [],
          replyTo: [],
          html: draft.html,
          text: draft.text,
          attachments,
          inReplyTo: draft.inReplyTo,
          references: draft.references,
        };
        if (attachments.length) state.attachments[key("Sent", summary.uid)] = attachments;
        for (const a of draft.attachments) state.attachmentContents[a.name] ??= a.data;
        const sent = folderOf("Sent");
        if (sent) sent.total += 1;
        return { warning: null };
      }),

    getAttachment: async (_accountId, folder, uid, index) => {
      await wait(100);
      const info = state.attachments[key(folder, uid)]?.find((a) => a.index === index);
      if (!info) throw new Error("That attachment is no longer available.");
      const data =
        state.attachmentContents[info.name] ??
        base64OfText(`${info.name}\n\nQuibel demo attachment for ${info.mime}.`);
      return { name: info.name, mime: info.mime, size: info.size, data };
    },

    saveAttachment: async (path, data) => {
      const link = document.createElement("a");
      link.href = `data:application/octet-stream;base64,${data}`;
      link.download = path.split(/[\\/]/).pop() || "attachment";
      link.rel = "noopener";
      document.body.append(link);
      link.click();
      link.remove();
      return path;
    },
  };
}
