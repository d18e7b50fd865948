// The page's one store, on the back end that this mode uses.
import { backendApi, showSaveDialog } from "../api/backend";
import { isDesktop } from "../api/bridge";
import { createAppController } from "./controller";

export const controller = createAppController(backendApi, {
  askPath: isDesktop ? (options) => showSaveDialog(options) : null,
});
export const { appStore, appActions, activeAccount, currentFolder, folderOfKind, messages, visibleMessages } = controller;
export type { AppActions } from "./controller";
export type { AccountWizardState, AppStoreState, ComposerState, Toast } from "./state";
