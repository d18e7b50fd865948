// The one way the page reaches the core: a method per command, on the shell's
// bridge in desktop mode or on the in-memory preview back end otherwise.
import type { BackendApi, Settings } from "./types";
import { invoke, isDesktop, type Invoke } from "./bridge";
import { createPreviewBackend } from "./preview/previewBackend";

/** The command client over a bridge call; arguments carry their keys in the core's order. */
export function createDesktopBackend(call: Invoke): BackendApi {
  const run = <T>(name: string, args: Record<string, unknown>) => call(name, args) as Promise<T>;
  return {
    bootstrap: () => run("bootstrap", {}),
    saveAccount: (input) => run("save_account", { input }),
    deleteAccount: (accountId) => run("delete_account", { payload: { accountId } }),
    updateSettings: (settings: Settings) => run("update_settings", { payload: { settings } }),
    rememberSelection: (accountId, folder) => run("remember_selection", { payload: { accountId, folder } }),
    testImap: (payload) => run("test_imap", { payload }),
    testSmtp: (payload) => run("test_smtp", { payload }),
    getCachedFolders: (accountId) => run("get_cached_folders", { payload: { accountId } }),
    getCachedMessages: (accountId, folder) => run("get_cached_messages", { payload: { accountId, folder } }),
    getStarred: (accountId) => run("get_starred", { payload: { accountId } }),
    loadOlder: (accountId, folder, beforeUid, limit = 60) =>
      run("load_older", { payload: { accountId, folder, beforeUid, limit } }),
    refresh: (accountId, folder, limit = 100, lowestLoadedUid) =>
      run("refresh", { payload: lowestLoadedUid === undefined ? { accountId, folder, limit } : { accountId, folder, limit, lowestLoadedUid } }),
    getMessage: (accountId, folder, uid) => run("get_message", { payload: { accountId, folder, uid } }),
    setFlag: (accountId, folder, uid, flag, value) =>
      run("set_flag", { payload: { accountId, folder, uid, flag, value } }),
    moveMessage: (accountId, source, uid, target) =>
      run("move_message", { payload: { accountId, source, uid, target } }),
    deleteForever: (accountId, folder, uid) => run("delete_forever", { payload: { accountId, folder, uid } }),
    sendMessage: (accountId, draft) => run("send_message", { payload: { accountId, draft } }),
    getAttachment: (accountId, folder, uid, index) =>
      run("get_attachment", { payload: { accountId, folder, uid, index } }),
    saveAttachment: (path, data) => run("save_attachment", { payload: { path, data } }),
  };
}

// The preview back end and its sample mail exist only in preview mode.
export const backendApi: BackendApi = isDesktop ? createDesktopBackend(invoke) : createPreviewBackend();

const OPENABLE_LINK = /^(https?|mailto):/i;

/** Opens http, https and mail links outside the page; every other link is ignored. */
export async function openExternal(link: string, call: Invoke | null = isDesktop ? invoke : null): Promise<void> {
  const url = link.trim();
  if (!OPENABLE_LINK.test(url)) return;
  if (call) {
    try {
      await call("plugin:opener|open_url", { url });
      return;
    } catch {
      // The opener refused or failed: a browser window is the fallback.
    }
  }
  window.open(url, "_blank", "noopener,noreferrer");
}

export interface SaveDialogOptions {
  defaultPath: string;
  title: string;
}

/** The native save dialog; resolves with the chosen path, or null when cancelled. */
export async function showSaveDialog(options: SaveDialogOptions, call: Invoke = invoke): Promise<string | null> {
  const frozen = Object.freeze({ ...options });
  const path = await call("plugin:dialog|save", { options: frozen });
  return typeof path === "string" ? path : null;
}
