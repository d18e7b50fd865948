// Small records for store tests; every name and domain is made up.
import type { Account, BootstrapPayload, Folder, MessageDetail, MessageSummary, Settings } from "../../../src/api/types";
import { defaultSettings } from "../../../src/store/state";

export function account(id: string, overrides: Partial<Account> = {}): Account {
  return {
    id,
    label: `${id}@mail.example`,
    displayName: `Person ${id}`,
    email: `${id}@mail.example`,
    provider: "custom",
    color: "#df6155",
    signature: "",
    imap: { host: "imap.mail.example", port: 993, security: "tls" },
    smtp: { host: "smtp.mail.example", port: 465, security: "tls" },
    imapUsername: `${id}@mail.example`,
    smtpUsername: `${id}@mail.example`,
    sentFolder: "",
    draftsFolder: "",
    archiveFolder: "",
    trashFolder: "",
    ...overrides,
  };
}

export function folder(path: string, kind: string, unread = 0, total = 10): Folder {
  return { path, name: path === "INBOX" ? "Inbox" : path, kind, delimiter: "/", unread, total, uidValidity: 1 };
}

export function message(folderPath: string, uid: number, overrides: Partial<MessageSummary> = {}): MessageSummary {
  return {
    uid,
    folder: folderPath,
    subject: `Subject ${uid}`,
    fromName: `Sender ${uid}`,
    fromEmail: `sender${uid}@mail.example`,
    to: [{ name: "", email: "me@mail.example" }],
    preview: `Preview ${uid}`,
    date: 1_700_000_000_000 + uid * 1000,
    internalDate: 1_700_000_000_000 + uid * 1000,
    size: 1000,
    isRead: true,
    isStarred: false,
    hasAttachments: false,
    hasBody: true,
    messageId: `m${uid}@mail.example`,
    ...overrides,
  };
}

export function detail(summary: MessageSummary, overrides: Partial<MessageDetail> = {}): MessageDetail {
  return {
    ...summary,
    cc: [],
    bcc: [],
    replyTo: [],
    html: null,
    text: summary.preview,
    attachments: [],
    inReplyTo: null,
    references: [],
    ...overrides,
  };
}

export function boot(accounts: Account[], settings: Partial<Settings> = {}): BootstrapPayload {
  return { accounts, settings: { ...defaultSettings(), ...settings }, version: "0.1.0", platform: "linux" };
}
