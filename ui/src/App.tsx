// The root view: the title bar, the screen of the store's phase and the
// overlays; it owns what is global to the page: the keyboard, the periodic
// refresh and the window title.
import { createEffect, Match, on, onCleanup, onMount, Show, Switch, type Component } from "solid-js";
import { Portal } from "solid-js/web";
import { appActions, appStore, folderOfKind } from "./store";
import { ToastStack } from "./components/ToastStack";
import { Titlebar } from "./views/Titlebar";
import { BootScreen, ErrorScreen } from "./views/Screens";
import { Sidebar } from "./views/main/Sidebar";
import { MessageList, SEARCH_FIELD_ID } from "./views/main/MessageList";
import { Reader } from "./views/reader/Reader";
import { handleShortcut, type ShortcutKey } from "./views/shortcuts";
import { handleLayerKey } from "./views/layers";
import { listenForLetterKeys } from "./views/letterKeys";
import { AccountWizard } from "./views/wizard/AccountWizard";
import { SettingsDialog } from "./views/settings/SettingsDialog";
import { Composer } from "./views/composer/Composer";
import { restartNote } from "./shell/restart";
import { withWindow } from "./shell/windowControls";

export const refreshPeriodMs = (minutes: number) => Math.max(1, minutes) * 60_000;

export function windowTitle(inboxUnread: number): string {
  return inboxUnread > 0 ? `(${inboxUnread}) Quibel` : "Quibel";
}

const focusSearch = () => document.getElementById(SEARCH_FIELD_ID)?.focus();

const WizardOverlay: Component = () => {
  const editedAccount = () => {
    const wizard = appStore.accountWizard;
    return wizard?.mode === "edit" ? appStore.accounts.find((a) => a.id === wizard.accountId) : undefined;
  };
  const shown = () =>
    appStore.phase === "ready" && appStore.accountWizard != null && (appStore.accountWizard.mode === "add" || editedAccount() != null);
  // Keyed on the record itself, so every new wizard request starts a fresh form.
  return (
    <Show when={shown() && appStore.accountWizard} keyed>
      {(_wizard: unknown) => (
        <AccountWizard
          initialSetup={false}
          editingAccount={editedAccount() ?? null}
          onCancel={() => appActions.closeAccountWizard()}
          onFinished={() => undefined}
        />
      )}
    </Show>
  );
};

export const App: Component = () => {
  const onKeyDown = (event: ShortcutKey) => handleShortcut(event, appStore, appActions, focusSearch);
  let stopLetterKeys: (() => void) | undefined;
  // The open overlays see each key first (capture phase), so an Escape that
  // closes one never reaches the element beneath or the shortcuts.
  onMount(() => {
    const restarted = restartNote(window.location.search);
    if (restarted) {
      // A reload of this page is no second restart.
      window.history.replaceState(null, "", "/");
      appActions.pushToast("info", restarted.title, restarted.message);
    }
    void appActions.init();
    window.addEventListener("keydown", handleLayerKey, true);
    window.addEventListener("keydown", onKeyDown);
    stopLetterKeys = listenForLetterKeys(onKeyDown);
  });
  onCleanup(() => {
    stopLetterKeys?.();
    window.removeEventListener("keydown", handleLayerKey, true);
    window.removeEventListener("keydown", onKeyDown);
  });

  // Started anew when the period or the phase changes; view switches leave it alone.
  createEffect(() => {
    const minutes = appStore.settings.autoRefreshMinutes;
    if (appStore.phase !== "ready" || !(minutes > 0)) return;
    const timer = setInterval(() => {
      if (!appStore.syncing) void appActions.refreshCurrent();
    }, refreshPeriodMs(minutes));
    onCleanup(() => clearInterval(timer));
  });

  // The shell keeps this across an end of the page's process, which the page itself does not outlive.
  createEffect(
    on(
      () => appStore.composer != null,
      (open) => void withWindow((win) => win.setUnsaved(open)),
      { defer: true },
    ),
  );

  createEffect(() => {
    document.title = windowTitle(folderOfKind("inbox")?.unread ?? 0);
  });

  return (
    <div class={`app ${appStore.phase}`}>
      <Titlebar />
      <div class="app-stage">
        <Switch>
          <Match when={appStore.phase === "loading"}>
            <BootScreen />
          </Match>
          <Match when={appStore.phase === "error"}>
            <ErrorScreen message={appStore.fatalError} onRetry={() => appActions.retryInit()} />
          </Match>
          <Match when={appStore.phase === "onboarding"}>
            <AccountWizard initialSetup onFinished={() => undefined} />
          </Match>
          <Match when={appStore.phase === "ready"}>
            <div class="workspace">
              <Sidebar />
              <MessageList />
              <Reader />
            </div>
          </Match>
        </Switch>
      </div>
      <WizardOverlay />
      <SettingsDialog />
      <Composer />
      <Portal>
        <ToastStack toasts={appStore.toasts} onDismiss={(id) => appActions.dismissToast(id)} />
      </Portal>
    </div>
  );
};
