// The page's keyboard below the overlays: Escape closes the open message, and
// the single-key shortcuts stay away from anything the user is typing into.
// The open overlays (layers.ts) see every key first; while one is open,
// nothing here runs.
import { isEditableTarget } from "../lib/format";
import { hasOpenLayer } from "./layers";
import type { AppActions } from "../store";
import type { AppStoreState } from "../store/state";

export type ShortcutState = Pick<AppStoreState, "composer" | "accountWizard" | "settingsOpen" | "activeMessage">;
export type ShortcutActions = Pick<
  AppActions,
  | "closeAccountWizard"
  | "closeSettings"
  | "closeMessage"
  | "openComposer"
  | "selectRelative"
  | "archiveActive"
  | "toggleStar"
  | "markActiveRead"
  | "trashActive"
>;

export type ShortcutKey = Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "altKey" | "shiftKey" | "target" | "preventDefault">;

/** Handles one key-down; returns true when it ran something (and prevented the default). */
export function handleShortcut(
  event: ShortcutKey,
  state: ShortcutState,
  actions: ShortcutActions,
  focusSearch: () => void,
): boolean {
  if (state.composer || hasOpenLayer()) return false;
  const run = (action: () => unknown) => {
    event.preventDefault();
    void action();
    return true;
  };
  // Their layers take Escape first; these hold while the views are not shown.
  if (state.accountWizard) return event.key === "Escape" ? run(() => actions.closeAccountWizard()) : false;
  if (state.settingsOpen) return event.key === "Escape" ? run(() => actions.closeSettings()) : false;
  const open = state.activeMessage;
  if (event.key === "Escape" && open) return run(() => actions.closeMessage());
  if (isEditableTarget(event.target)) return false;
  if (event.ctrlKey || event.metaKey) return event.key.toLowerCase() === "k" ? run(focusSearch) : false;
  if (event.altKey) return false;

  switch (event.key) {
    case "/":
      return run(focusSearch);
    case "c":
      return run(() => actions.openComposer("new"));
    case "j":
      return run(() => actions.selectRelative(1));
    case "k":
      return run(() => actions.selectRelative(-1));
  }
  if (!open) return false;
  switch (event.key) {
    case "r":
    case "R":
      return run(() => actions.openComposer(event.shiftKey ? "replyAll" : "reply"));
    case "f":
      return run(() => actions.openComposer("forward"));
    case "e":
      return run(() => actions.archiveActive());
    case "s":
      return run(() => actions.toggleStar(open));
    case "u":
      return run(() => actions.markActiveRead(!open.isRead));
    case "Delete":
    case "Backspace":
      return run(() => actions.trashActive());
  }
  return false;
}
