// Shows the store's toasts; titles and messages are plain text, never markup.
import { For, Show, type Component } from "solid-js";
import CircleCheck from "lucide-solid/icons/circle-check";
import CircleAlert from "lucide-solid/icons/circle-exclamation-point";
import Info from "lucide-solid/icons/info";
import X from "lucide-solid/icons/x";
import type { Toast } from "../store/state";

const ToastIcon: Component<{ kind: Toast["kind"] }> = (props) => {
  const size = 16.5;
  return (
    <>
      {props.kind === "success" ? (
        <CircleCheck size={size} />
      ) : props.kind === "error" ? (
        <CircleAlert size={size} />
      ) : (
        <Info size={size} />
      )}
    </>
  );
};

export const ToastStack: Component<{ toasts: readonly Toast[]; onDismiss: (id: number) => void }> = (props) => (
  <div class="toast-stack" aria-live="polite" aria-atomic="false">
    <For each={props.toasts}>
      {(toast) => (
        <div role="status" class={`toast toast-${toast.kind}`}>
          <span class="toast-icon">
            <ToastIcon kind={toast.kind} />
          </span>
          <div class="toast-copy">
            <strong>{toast.title}</strong>
            <Show when={toast.message}>
              <span>{toast.message}</span>
            </Show>
          </div>
          <button type="button" class="toast-close" aria-label="Dismiss notification" onClick={() => props.onDismiss(toast.id)}>
            <X size={14} />
          </button>
          <span class="toast-timer" />
        </div>
      )}
    </For>
  </div>
);
