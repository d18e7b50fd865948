// The page store and the actions that change it. Views read `appStore` and call
// `appActions`; only the actions talk to the back end. Answers that arrive after
// the user moved on are dropped by three generation counters.
import { batch } from "solid-js";
import { createStore, reconcile } from "solid-js/store";
import type {
  AccountInput,
  AttachmentInfo,
  BackendApi,
  BootstrapPayload,
  Settings,
  TestConnectionPayload,
  TestResult,
} from "../api/types";
import { describeError } from "../lib/errors";
import { applyTheme, DARK_QUERY } from "../lib/theme";
import {
  createDerived,
  initialState,
  isSelected,
  STARRED_FOLDER,
  type AppStoreState,
  type Derived,
  type Generations,
  type ListFilter,
  type SettingsTab,
  type ToastKind,
} from "./state";
import { createMessageActions, type MessageActions } from "./messageActions";
import {
  checkedList,
  createLoadedMessages,
  keptOwnFlags,
  lowestUid,
  refreshedList,
} from "./messageList";
import { createAttachmentSaver, type AttachmentSaverContext } from "./attachmentActions";

export const SETTINGS_SAVE_DELAY_MS = 220;
export const TOAST_LIFETIME_MS = { error: 6_500, other: 4_200 } as const;

export interface AppActions extends MessageActions {
  init(): Promise<void>;
  retryInit(): void;
  selectAccount(id: string): Promise<void>;
  selectFolder(path: string): Promise<void>;
  selectStarred(): Promise<void>;
  refreshCurrent(options?: { manual?: boolean }): Promise<void>;
  loadOlder(): Promise<void>;
  openMessage(summary: { uid: number; folder: string }): Promise<void>;
  closeMessage(): void;
  openSettings(tab?: SettingsTab): void;
  closeSettings(): void;
  setSettingsTab(tab: SettingsTab): void;
  patchSettings(changes: Partial<Settings>): void;
  openAccountWizard(mode: "add" | "edit", accountId?: string | null): void;
  closeAccountWizard(): void;
  saveAccount(input: AccountInput): Promise<BootstrapPayload>;
  deleteAccount(id: string): Promise<void>;
  /** Connection tests of the account wizard; they change nothing in the store. */
  testImap(payload: TestConnectionPayload): Promise<TestResult>;
  testSmtp(payload: TestConnectionPayload): Promise<TestResult>;
  /** Fetches an attachment and writes it where the user chooses; reports by toast. */
  saveAttachment(message: { folder: string; uid: number }, attachment: AttachmentInfo): Promise<void>;
  setSearch(text: string): void;
  setFilter(value: ListFilter): void;
  selectRelative(step: number): void;
  pushToast(kind: ToastKind, title: string, message?: string): void;
  dismissToast(id: number): void;
}

export interface AppController extends Derived {
  appStore: AppStoreState;
  appActions: AppActions;
  /** The counters, for tests and diagnostics. */
  generations: Readonly<Generations>;
}

const plainCopy = <T>(value: T): T => JSON.parse(JSON.stringify(value)) as T;

export interface ControllerOptions {
  /** The save dialog; null (preview mode) saves under the attachment's own name. */
  askPath?: AttachmentSaverContext["askPath"];
}

export function createAppController(backend: BackendApi, options: ControllerOptions = {}): AppController {
  const [store, setStore] = createStore<AppStoreState>(initialState());
  const loaded = createLoadedMessages();
  const derived = createDerived(store, loaded.list);
  const generations: Generations = { account: 0, view: 0, sync: 0 };
  let toastCounter = 0;
  let settingsSaveTimer: ReturnType<typeof setTimeout> | null = null;
  let initialised = false;
  let initInFlight: Promise<void> | null = null;
  let watchingSystemTheme = false;

  // Fire-and-forget: the core keeps the selection for the next start; a failure changes nothing here.
  const rememberSelection = (accountId: string, folder: string) => {
    try {
      backend.rememberSelection(accountId, folder).catch(() => undefined);
    } catch {
      // Not even started: nothing to undo.
    }
  };

  function pushToast(kind: ToastKind, title: string, message?: string) {
    const id = ++toastCounter;
    const toast = message === undefined ? { id, kind, title } : { id, kind, title, message };
    setStore("toasts", (toasts) => [...toasts.slice(-3), toast]);
    setTimeout(() => dismissToast(id), kind === "error" ? TOAST_LIFETIME_MS.error : TOAST_LIFETIME_MS.other);
  }

  function dismissToast(id: number) {
    setStore("toasts", (toasts) => toasts.filter((t) => t.id !== id));
  }

  function watchSystemTheme() {
    if (watchingSystemTheme || typeof window === "undefined" || !window.matchMedia) return;
    watchingSystemTheme = true;
    window.matchMedia(DARK_QUERY).addEventListener("change", () => {
      if (store.settings.theme === "system") applyTheme(store.settings);
    });
  }

  async function init(): Promise<void> {
    if (initialised) return;
    if (initInFlight) return initInFlight;
    initInFlight = (async () => {
      try {
        setStore("phase", "loading");
        const boot = await backend.bootstrap();
        setStore({
          accounts: boot.accounts,
          version: boot.version,
          platform: boot.platform,
          settings: boot.settings,
          phase: boot.accounts.length ? "ready" : "onboarding",
        });
        applyTheme(store.settings);
        watchSystemTheme();
        if (!boot.accounts.length) {
          initialised = true;
          return;
        }
        const lastId = boot.settings.lastAccountId;
        const account = boot.accounts.find((a) => a.id === lastId) ?? boot.accounts[0];
        await loadAccount(account.id, account.id === lastId ? boot.settings.lastFolder : null);
        initialised = true;
      } catch (reason) {
        setStore({ phase: "error", fatalError: describeError(reason) });
      } finally {
        initInFlight = null;
      }
    })();
    return initInFlight;
  }

  function retryInit() {
    setStore("fatalError", null);
    initialised = false;
    void init();
  }

  async function loadAccount(accountId: string, preferredFolder: string | null): Promise<void> {
    if (!store.accounts.some((a) => a.id === accountId)) return;
    const accountGeneration = ++generations.account;
    generations.view++;
    generations.sync++;
    batch(() => {
      resetView(null, null);
      setStore({ phase: "ready", activeAccountId: accountId, folders: [], lastSync: null });
      setStore("settings", "lastAccountId", accountId);
    });
    const stale = () => generations.account !== accountGeneration;
    try {
      const folders = await backend.getCachedFolders(accountId);
      if (stale()) return;
      const target =
        folders.find((f) => f.path === preferredFolder) ?? folders.find((f) => f.kind === "inbox") ?? folders[0];
      const path = target?.path ?? "INBOX";
      batch(() => {
        setStore({ folders, folder: path });
        setStore("settings", "lastFolder", path);
      });
      if (target) {
        const messages = await backend.getCachedMessages(accountId, path);
        if (stale()) return;
        loaded.reset(messages);
      }
      setStore("loadingMessages", false);
      rememberSelection(accountId, path);
      void refreshCurrent();
    } catch (reason) {
      if (stale()) return;
      setStore({ loadingMessages: false, syncError: describeError(reason) });
      void refreshCurrent();
    }
  }

  async function selectAccount(id: string) {
    if (id !== store.activeAccountId) await loadAccount(id, null);
  }

  /** The reset shared by every switch of account, folder or view; `lastSync` is the caller's. */
  function resetView(folder: string | null, smartView: AppStoreState["smartView"]) {
    loaded.reset([]);
    setStore({
      folder,
      smartView,
      activeMessage: null,
      selectedUid: null,
      selectedFolder: null,
      search: "",
      filter: "all",
      loadingMessages: true,
      loadingMessage: false,
      loadingOlder: false,
      olderExhausted: false,
      syncing: false,
      syncError: null,
      messageAction: null,
    });
  }

  /** Shows a folder (`smartView` null) or a smart view: its cached rows at once, then a folder's refresh. */
  async function showList(folder: string, smartView: AppStoreState["smartView"]) {
    const onView = smartView ? store.smartView === smartView : store.smartView === null && store.folder === folder;
    if (onView) {
      void refreshCurrent({ manual: true });
      return;
    }
    const accountId = store.activeAccountId;
    if (!accountId) return;
    const accountGeneration = generations.account;
    const viewGeneration = ++generations.view;
    generations.sync++;
    batch(() => {
      resetView(folder, smartView);
      setStore("settings", "lastFolder", folder);
    });
    rememberSelection(accountId, folder);
    const stale = () => generations.account !== accountGeneration || generations.view !== viewGeneration;
    try {
      const messages = smartView ? await backend.getStarred(accountId) : await backend.getCachedMessages(accountId, folder);
      if (stale()) return;
      batch(() => {
        loaded.reset(messages);
        // The starred list comes whole from the cache, the same read its refresh makes.
        setStore(smartView ? { loadingMessages: false, lastSync: Date.now() } : { loadingMessages: false });
      });
    } catch (reason) {
      if (stale()) return;
      setStore({ loadingMessages: false, syncError: describeError(reason) });
    }
    if (!smartView) void refreshCurrent();
  }

  const selectFolder = (path: string) => showList(path, null);
  const selectStarred = () => showList(STARRED_FOLDER, "starred");

  async function refreshCurrent(options: { manual?: boolean } = {}) {
    const accountId = store.activeAccountId;
    if (store.phase !== "ready" || !accountId || store.syncing) return;
    const view = store.smartView;
    const path = store.folder ?? "INBOX";
    const accountGeneration = generations.account;
    const syncGeneration = ++generations.sync;
    setStore("syncing", true);
    const stale = () => generations.account !== accountGeneration || generations.sync !== syncGeneration;
    try {
      if (view === "starred") {
        const messages = await backend.getStarred(accountId);
        if (stale()) return;
        batch(() => {
          loaded.merge(messages);
          setStore({ lastSync: Date.now(), syncError: null });
        });
        return;
      }
      // The loaded rows are checked on the refresh's own session, from the lowest one up.
      const listed = loaded.list();
      const lowestLoadedUid = listed.length ? lowestUid(listed) : undefined;
      // A row whose flag change is still being written counts as changed already.
      const unchanged = new Set(listed.filter((m) => !messageActions.flagChangeRunning(m.folder, m.uid)));
      const knownValidity = store.folders.find((f) => f.path === path)?.uidValidity ?? null;
      const result = await backend.refresh(accountId, path, 100, lowestLoadedUid);
      if (stale()) return;
      batch(() => {
        setStore("accounts", (a) => a.id === result.account.id, reconcile(result.account));
        let folders = result.folders;
        if (store.smartView === null && (store.folder === path || !store.folder)) {
          // Rows listed under another UIDVALIDITY (a reset the page never heard of) are no good either.
          const validity = result.folder === path ? result.folders.find((f) => f.path === path)?.uidValidity ?? null : null;
          const cacheReset = result.cacheReset || (knownValidity !== null && validity !== null && validity !== knownValidity);
          let next = refreshedList(loaded.list(), result.messages, { folder: result.folder, cacheReset });
          if (result.loaded && next.length > result.messages.length) {
            next = checkedList(next, result.messages.length, result.loaded, unchanged);
          }
          if (!cacheReset) {
            const own = keptOwnFlags(next, result.messages.length, result.loaded, loaded.list(), unchanged);
            next = own.list;
            if (own.unreadDelta) {
              folders = folders.map((f) => (f.path === result.folder ? { ...f, unread: Math.max(0, f.unread + own.unreadDelta) } : f));
            }
          }
          loaded.merge(next);
          setStore({
            folder: result.folder,
            loadingMessages: false,
            lastSync: result.syncedAt,
            syncError: null,
          });
          setStore("settings", "lastFolder", result.folder);
        }
        // Kept by path, so rows and an open folder menu stay the same elements (and keep the focus).
        setStore("folders", reconcile(folders, { key: "path" }));
      });
    } catch (reason) {
      // A failure still belongs to the account on view, even after a folder switch.
      if (generations.account !== accountGeneration) return;
      const text = describeError(reason);
      setStore("syncError", text);
      if (options.manual) pushToast("error", "Couldn't sync this folder", text);
    } finally {
      if (generations.sync === syncGeneration) setStore("syncing", false);
    }
  }

  async function loadOlder() {
    const accountId = store.activeAccountId;
    const path = store.folder;
    if (store.loadingOlder || store.olderExhausted || store.smartView || !accountId || !path || !loaded.list().length) {
      return;
    }
    const beforeUid = lowestUid(loaded.list());
    const accountGeneration = generations.account;
    setStore("loadingOlder", true);
    try {
      const older = await backend.loadOlder(accountId, path, beforeUid, 60);
      if (generations.account !== accountGeneration || store.folder !== path || store.smartView) return;
      if (!older.length) {
        setStore("olderExhausted", true);
        return;
      }
      loaded.addOlder(older);
    } catch (reason) {
      pushToast("error", "Couldn't load older mail", describeError(reason));
    } finally {
      setStore("loadingOlder", false);
    }
  }

  async function openMessage(summary: { uid: number; folder: string }) {
    const accountId = store.activeAccountId;
    if (!accountId) return;
    const { uid, folder } = summary;
    const viewGeneration = ++generations.view;
    setStore({ selectedUid: uid, selectedFolder: folder, loadingMessage: true, activeMessage: null, messageAction: null });
    try {
      const detail = await backend.getMessage(accountId, folder, uid);
      if (generations.view !== viewGeneration) return;
      // The busy state is this message's own: a move of another one may still run.
      setStore({
        activeMessage: detail,
        loadingMessage: false,
        selectedUid: detail.uid,
        selectedFolder: detail.folder,
        messageAction: messageActions.runningAction(accountId, detail.folder, detail.uid),
      });
      if (!detail.isRead && store.settings.markReadOnOpen) {
        void messageActions.setReadState(detail.folder, detail.uid, true, false);
      }
    } catch (reason) {
      if (generations.view !== viewGeneration) return;
      setStore("loadingMessage", false);
      pushToast("error", "That message could not be opened", describeError(reason));
    }
  }

  function closeMessage() {
    generations.view++;
    setStore({ activeMessage: null, selectedUid: null, selectedFolder: null, loadingMessage: false, messageAction: null });
  }

  function patchSettings(changes: Partial<Settings>) {
    const next = { ...plainCopy(store.settings), ...changes };
    setStore("settings", next);
    applyTheme(next);
    if (settingsSaveTimer) clearTimeout(settingsSaveTimer);
    settingsSaveTimer = setTimeout(() => {
      settingsSaveTimer = null;
      Promise.resolve()
        .then(() => backend.updateSettings(plainCopy(store.settings)))
        .catch((reason) => pushToast("error", "Couldn't save your preference", describeError(reason)));
    }, SETTINGS_SAVE_DELAY_MS);
  }

  async function saveAccount(input: AccountInput): Promise<BootstrapPayload> {
    const knownIds = new Set(store.accounts.map((a) => a.id));
    const isEdit = input.id != null && knownIds.has(input.id);
    const activeId = store.activeAccountId;
    let answer: BootstrapPayload;
    try {
      answer = await backend.saveAccount(input);
    } catch (reason) {
      throw new Error(describeError(reason));
    }
    setStore("accounts", answer.accounts);
    const savedId = input.id ?? answer.accounts.find((a) => !knownIds.has(a.id))?.id ?? null;
    setStore({ accountWizard: null, settingsOpen: false });
    if (savedId) {
      setStore("settings", "lastAccountId", savedId);
      if (isEdit) {
        if (savedId === activeId) await loadAccount(savedId, store.folder);
        pushToast("success", "Account updated");
      } else {
        await loadAccount(savedId, "INBOX");
        pushToast("success", "Inbox connected", "Your mail is ready when you are.");
      }
    } else if (isEdit) {
      pushToast("success", "Account updated");
    } else {
      pushToast("success", "Inbox connected");
    }
    return answer;
  }

  async function deleteAccount(id: string): Promise<void> {
    const wasActive = id === store.activeAccountId;
    let answer: BootstrapPayload;
    try {
      answer = await backend.deleteAccount(id);
    } catch (reason) {
      throw new Error(describeError(reason));
    }
    const lastAccountId = answer.settings?.lastAccountId ?? null;
    batch(() => {
      setStore("accounts", answer.accounts);
      setStore("settings", "lastAccountId", lastAccountId);
    });
    if (!answer.accounts.length) {
      // Answers still on their way for the removed account must not land.
      generations.account++;
      generations.view++;
      generations.sync++;
      loaded.reset([]);
      setStore({
        phase: "onboarding",
        activeAccountId: null,
        folders: [],
        folder: null,
        smartView: null,
        activeMessage: null,
        selectedUid: null,
        selectedFolder: null,
        syncing: false,
        settingsOpen: false,
      });
      pushToast("success", "Account disconnected");
      return;
    }
    pushToast("success", "Account disconnected");
    if (wasActive) {
      const next = answer.accounts.find((a) => a.id === lastAccountId) ?? answer.accounts[0];
      await loadAccount(next.id, null);
    }
  }

  function selectRelative(step: number) {
    const list = derived.visibleMessages();
    if (!list.length) return;
    const at = list.findIndex((m) => isSelected(store, m));
    const index = at < 0 ? (step > 0 ? 0 : list.length - 1) : Math.min(list.length - 1, Math.max(0, at + step));
    void openMessage(list[index]);
  }

  const messageActions = createMessageActions({
    store,
    setStore,
    loaded,
    backend,
    derived,
    generations,
    pushToast,
    closeMessage,
    refreshCurrent,
  });

  const appActions: AppActions = {
    ...messageActions,
    init,
    retryInit,
    selectAccount,
    selectFolder,
    selectStarred,
    refreshCurrent,
    loadOlder,
    openMessage,
    closeMessage,
    openSettings: (tab = "accounts") => setStore({ settingsOpen: true, settingsTab: tab }),
    closeSettings: () => setStore("settingsOpen", false),
    setSettingsTab: (tab) => setStore("settingsTab", tab),
    patchSettings,
    openAccountWizard: (mode, accountId = null) => setStore("accountWizard", { mode, accountId }),
    closeAccountWizard: () => setStore("accountWizard", null),
    saveAccount,
    deleteAccount,
    testImap: (payload) => backend.testImap(payload),
    testSmtp: (payload) => backend.testSmtp(payload),
    saveAttachment: createAttachmentSaver({
      backend,
      accountId: () => store.activeAccountId,
      pushToast,
      askPath: options.askPath ?? null,
    }),
    setSearch: (text) => setStore("search", text),
    setFilter: (value) => setStore("filter", value),
    selectRelative,
    pushToast,
    dismissToast,
  };

  return { appStore: store, appActions, generations, ...derived };
}
