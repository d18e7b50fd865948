// The root view: the title bar, the screen of the store's phase and the toasts.
import { Match, onMount, Switch, type Component } from "solid-js";
import { Portal } from "solid-js/web";
import { appActions, appStore } from "./store";
import { ToastStack } from "./components/ToastStack";
import { Titlebar } from "./views/Titlebar";
import { BootScreen, ErrorScreen } from "./views/Screens";
import { Workspace } from "./views/Workspace";

export const App: Component = () => {
  onMount(() => void appActions.init());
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
            <div class="setup-screen">
              <div class="setup-main">
                <h1>Add your first inbox</h1>
              </div>
            </div>
          </Match>
          <Match when={appStore.phase === "ready"}>
            <Workspace />
          </Match>
        </Switch>
      </div>
      <Portal>
        <ToastStack toasts={appStore.toasts} onDismiss={(id) => appActions.dismissToast(id)} />
      </Portal>
    </div>
  );
};
