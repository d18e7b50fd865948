// Asks before a destructive step and shows that it runs. Holds no state: its
// owner opens it, marks it busy and closes it. While open it is the top-most
// layer: Escape cancels it (unless busy) and Tab stays inside it.
import { createUniqueId, Show, type Component } from "solid-js";
import { Portal } from "solid-js/web";
import CircleAlert from "lucide-solid/icons/circle-exclamation-point";
import { useLayer } from "../views/layers";

export interface ConfirmDialogProps {
  open: boolean;
  title: string;
  body: string;
  confirmLabel: string;
  cancelLabel?: string;
  danger?: boolean;
  busy?: boolean;
  onCancel: () => void;
  onConfirm: () => void | Promise<void>;
}

const OpenConfirm: Component<ConfirmDialogProps> = (props) => {
  const id = createUniqueId();
  let dialog: HTMLDivElement | undefined;
  let cancel: HTMLButtonElement | undefined;
  const cancelUnlessBusy = () => {
    if (!props.busy) props.onCancel();
  };
  useLayer({ escape: cancelUnlessBusy, container: () => dialog, focus: () => cancel });
  return (
    <Portal>
      <div class="modal-layer confirm-layer" role="presentation">
        <button type="button" class="modal-scrim compact" aria-label="Cancel" tabIndex={-1} onClick={cancelUnlessBusy} />
        <div
          ref={dialog}
          class="confirm-dialog"
          tabIndex={-1}
          role="alertdialog"
          aria-modal="true"
          aria-labelledby={`${id}-title`}
          aria-describedby={`${id}-body`}
        >
          <div class={props.danger ? "confirm-icon is-danger" : "confirm-icon"}>
            <CircleAlert size={19} />
          </div>
          <div class="confirm-copy">
            <h2 id={`${id}-title`}>{props.title}</h2>
            <p id={`${id}-body`}>{props.body}</p>
          </div>
          <div class="confirm-actions">
            <button ref={cancel} type="button" class="ghost-button" disabled={props.busy} onClick={() => props.onCancel()}>
              {props.cancelLabel ?? "Cancel"}
            </button>
            <button
              type="button"
              class={props.danger ? "solid-button is-danger" : "solid-button"}
              disabled={props.busy}
              onClick={() => void props.onConfirm()}
            >
              {props.busy ? "Working…" : props.confirmLabel}
            </button>
          </div>
        </div>
      </div>
    </Portal>
  );
};

export const ConfirmDialog: Component<ConfirmDialogProps> = (props) => (
  <Show when={props.open}>
    <OpenConfirm {...props} />
  </Show>
);
