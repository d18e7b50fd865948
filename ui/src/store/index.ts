// The page's one store, on the back end that this mode uses.
import { backendApi } from "../api/backend";
import { createAppController } from "./controller";

export const controller = createAppController(backendApi);
export const { appStore, appActions, activeAccount, currentFolder, folderOfKind, visibleMessages } = controller;
export type { AppActions } from "./controller";
export type { AccountWizardState, AppStoreState, ComposerState, Toast } from "./state";
