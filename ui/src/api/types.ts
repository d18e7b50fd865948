// The records exchanged with the core, as plain JSON values with the core's keys.

export type Security = "tls" | "starttls" | "none";

export interface MailServer {
  host: string;
  port: number;
  security: Security;
}

export interface Settings {
  theme: string;
  accent: string;
  density: string;
  markReadOnOpen: boolean;
  autoRefreshMinutes: number;
  lastAccountId: string | null;
  lastFolder: string | null;
}

export interface Account {
  id: string;
  label: string;
  displayName: string;
  email: string;
  provider: string;
  color: string;
  signature: string;
  imap: MailServer;
  smtp: MailServer;
  imapUsername: string;
  smtpUsername: string;
  sentFolder: string;
  draftsFolder: string;
  archiveFolder: string;
  trashFolder: string;
}

export interface AccountInput {
  id: string | null;
  displayName: string;
  email: string;
  provider: string;
  signature: string;
  imap: MailServer;
  smtp: MailServer;
  imapUsername: string;
  smtpUsername: string;
  password: string | null;
}

export interface BootstrapPayload {
  accounts: Account[];
  settings: Settings;
  version: string;
  platform: string;
}

export interface Contact {
  name: string;
  email: string;
}

export type FolderKind =
  | "inbox"
  | "flagged"
  | "sent"
  | "drafts"
  | "archive"
  | "all"
  | "junk"
  | "trash"
  | "custom";

export interface Folder {
  path: string;
  name: string;
  kind: FolderKind | string;
  delimiter: string | null;
  unread: number;
  total: number;
  uidValidity: number | null;
}

export interface MessageSummary {
  uid: number;
  folder: string;
  subject: string;
  fromName: string;
  fromEmail: string;
  to: Contact[];
  preview: string;
  date: number;
  internalDate: number;
  size: number;
  isRead: boolean;
  isStarred: boolean;
  hasAttachments: boolean;
  hasBody: boolean;
  messageId: string | null;
}

export interface AttachmentInfo {
  index: number;
  name: string;
  mime: string;
  size: number;
  isInline: boolean;
}

export interface MessageDetail extends MessageSummary {
  cc: Contact[];
  bcc: Contact[];
  replyTo: Contact[];
  html: string | null;
  text: string | null;
  attachments: AttachmentInfo[];
  inReplyTo: string | null;
  references: string[];
}

export interface AttachmentContent {
  name: string;
  mime: string;
  size: number;
  data: string;
}

export interface SyncResult {
  account: Account;
  folders: Folder[];
  messages: MessageSummary[];
  folder: string;
  syncedAt: number;
  cacheReset: boolean;
  /** Only when the refresh was given the lowest loaded UID: the check of the loaded rows. */
  loaded?: LoadedCheck;
}

/** Ascending UIDs as inclusive runs: [[3, 5], [9, 9]] is 3, 4, 5 and 9. */
export type UidRuns = [number, number][];

/**
 * What the folder held, from UID `from` up, when a refresh checked the rows
 * the page had loaded: the UIDs it still has, and of those the unread and the
 * starred ones.
 */
export interface LoadedCheck {
  from: number;
  present: UidRuns;
  unread: UidRuns;
  starred: UidRuns;
}

export interface TestResult {
  ok: boolean;
  message: string;
  elapsedMs: number;
}

export interface TestConnectionPayload {
  server: MailServer;
  username: string;
  password: string;
}

export interface OutgoingAttachment {
  name: string;
  mime: string;
  data: string;
}

export interface ComposeDraft {
  to: string[];
  cc: string[];
  bcc: string[];
  subject: string;
  text: string;
  html: string;
  attachments: OutgoingAttachment[];
  inReplyTo: string | null;
  references: string[];
}

export interface SendResult {
  warning: string | null;
}

export type MessageFlag = "read" | "starred";

/** Every command of the core, one method each. */
export interface BackendApi {
  bootstrap(): Promise<BootstrapPayload>;
  saveAccount(input: AccountInput): Promise<BootstrapPayload>;
  deleteAccount(accountId: string): Promise<BootstrapPayload>;
  updateSettings(settings: Settings): Promise<Settings>;
  rememberSelection(accountId: string | null, folder: string | null): Promise<void>;
  testImap(payload: TestConnectionPayload): Promise<TestResult>;
  testSmtp(payload: TestConnectionPayload): Promise<TestResult>;
  getCachedFolders(accountId: string): Promise<Folder[]>;
  getCachedMessages(accountId: string, folder: string): Promise<MessageSummary[]>;
  getStarred(accountId: string): Promise<MessageSummary[]>;
  loadOlder(accountId: string, folder: string, beforeUid: number, limit?: number): Promise<MessageSummary[]>;
  /** With `lowestLoadedUid`, the loaded rows from that UID up are checked too (`SyncResult.loaded`). */
  refresh(accountId: string, folder: string, limit?: number, lowestLoadedUid?: number): Promise<SyncResult>;
  getMessage(accountId: string, folder: string, uid: number): Promise<MessageDetail>;
  setFlag(accountId: string, folder: string, uid: number, flag: MessageFlag, value: boolean): Promise<void>;
  moveMessage(accountId: string, source: string, uid: number, target: string): Promise<void>;
  deleteForever(accountId: string, folder: string, uid: number): Promise<void>;
  sendMessage(accountId: string, draft: ComposeDraft): Promise<SendResult>;
  getAttachment(accountId: string, folder: string, uid: number, index: number): Promise<AttachmentContent>;
  saveAttachment(path: string, data: string): Promise<string>;
}
