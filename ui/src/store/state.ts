// The shape of the page store, the values derived from it and what the store's
// action modules share.
import { createMemo, createRoot, type Accessor } from "solid-js";
import type { SetStoreFunction } from "solid-js/store";
import type { Account, BackendApi, Folder, MessageDetail, MessageSummary, Settings } from "../api/types";
import type { LoadedMessages } from "./messageList";

export type Phase = "loading" | "error" | "onboarding" | "ready";
export type ListFilter = "all" | "unread" | "starred" | "attachments";
export type SettingsTab = "accounts" | "appearance" | "reading" | "about";
export type ComposerMode = "new" | "reply" | "replyAll" | "forward";
export type ToastKind = "success" | "error" | "info";

export interface ComposerState {
  mode: ComposerMode;
  accountId: string;
  source: MessageDetail | null;
  initial: {
    to: string[];
    cc: string[];
    subject: string;
    html: string;
    inReplyTo: string | null;
    references: string[];
  };
}

export interface AccountWizardState {
  mode: "add" | "edit";
  accountId: string | null;
}

export interface Toast {
  id: number;
  kind: ToastKind;
  title: string;
  message?: string;
}

export interface AppStoreState {
  phase: Phase;
  fatalError: string | null;
  version: string;
  platform: string;
  accounts: Account[];
  activeAccountId: string | null;
  settings: Settings;
  folders: Folder[];
  folder: string | null;
  smartView: null | "starred";
  activeMessage: MessageDetail | null;
  /** The highlighted row: a UID names a message only together with its folder (the starred view mixes folders). */
  selectedUid: number | null;
  selectedFolder: string | null;
  search: string;
  filter: ListFilter;
  loadingMessages: boolean;
  loadingMessage: boolean;
  loadingOlder: boolean;
  olderExhausted: boolean;
  syncing: boolean;
  syncError: string | null;
  lastSync: number | null;
  messageAction: null | "move" | "delete";
  composer: ComposerState | null;
  settingsOpen: boolean;
  settingsTab: SettingsTab;
  accountWizard: AccountWizardState | null;
  toasts: Toast[];
}

/** The folder key of the starred view. */
export const STARRED_FOLDER = "__starred__";

export const defaultSettings = (): Settings => ({
  theme: "system",
  accent: "#df6155",
  density: "comfortable",
  markReadOnOpen: true,
  autoRefreshMinutes: 2,
  lastAccountId: null,
  lastFolder: null,
});

export const initialState = (): AppStoreState => ({
  phase: "loading",
  fatalError: null,
  version: "0.1.0",
  platform: "",
  accounts: [],
  activeAccountId: null,
  settings: defaultSettings(),
  folders: [],
  folder: null,
  smartView: null,
  activeMessage: null,
  selectedUid: null,
  selectedFolder: null,
  search: "",
  filter: "all",
  loadingMessages: false,
  loadingMessage: false,
  loadingOlder: false,
  olderExhausted: false,
  syncing: false,
  syncError: null,
  lastSync: null,
  messageAction: null,
  composer: null,
  settingsOpen: false,
  settingsTab: "accounts",
  accountWizard: null,
  toasts: [],
});

/** Whether `message` is the highlighted row. */
export const isSelected = (store: Pick<AppStoreState, "selectedUid" | "selectedFolder">, message: Pick<MessageSummary, "folder" | "uid">) =>
  store.selectedUid === message.uid && store.selectedFolder === message.folder;

export function messageHaystack(message: MessageSummary): string {
  const to = message.to.map((contact) => `${contact.name} ${contact.email}`);
  return [message.subject, message.fromName, message.fromEmail, message.preview, ...to].join(" ").toLowerCase();
}

export function filterMessages(
  messages: readonly MessageSummary[],
  filter: ListFilter,
  search: string,
): readonly MessageSummary[] {
  const needle = search.trim().toLowerCase();
  // Nothing to filter: the list itself, not a copy of it.
  if (filter === "all" && !needle) return messages;
  return messages.filter((m) => {
    if (filter === "unread" && m.isRead) return false;
    if (filter === "starred" && !m.isStarred) return false;
    if (filter === "attachments" && !m.hasAttachments) return false;
    return !needle || messageHaystack(m).includes(needle);
  });
}

export interface Derived {
  /** The loaded messages of the view (kept outside the store: see messageList.ts). */
  messages: Accessor<readonly MessageSummary[]>;
  activeAccount: () => Account | undefined;
  currentFolder: () => Folder | undefined;
  folderOfKind: (...kinds: string[]) => Folder | undefined;
  visibleMessages: () => readonly MessageSummary[];
}

export function createDerived(store: AppStoreState, messages: Accessor<readonly MessageSummary[]>): Derived {
  // One memo for the whole page: the list is filtered once per change, not per row.
  // The loaded list changes in place, so an unfiltered view is the same array after a change: always notify.
  const visibleMessages = createRoot(() =>
    createMemo(() => filterMessages(messages(), store.filter, store.search), undefined, { equals: false }),
  );
  return {
    messages,
    activeAccount: () => store.accounts.find((a) => a.id === store.activeAccountId),
    currentFolder: () => store.folders.find((f) => f.path === store.folder),
    folderOfKind: (...kinds) => store.folders.find((f) => kinds.includes(f.kind)),
    visibleMessages,
  };
}

/** Counters that let an answer tell whether the user moved on since it was asked for. */
export interface Generations {
  account: number;
  view: number;
  sync: number;
}

/** What the message actions need from the store around them. */
export interface StoreContext {
  store: AppStoreState;
  setStore: SetStoreFunction<AppStoreState>;
  loaded: LoadedMessages;
  backend: BackendApi;
  derived: Derived;
  generations: Generations;
  pushToast: (kind: ToastKind, title: string, message?: string) => void;
  closeMessage: () => void;
  refreshCurrent: (options?: { manual?: boolean }) => Promise<void>;
}
