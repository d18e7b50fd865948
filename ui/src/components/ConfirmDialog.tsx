// Asks before a destructive step and shows that it runs. Holds no state: its
// owner opens it, marks it busy and closes it. Escape is the page's to handle.
import { Show, type Component } from "solid-js";
import { Portal } from "solid-js/web";
import CircleAlert from "lucide-solid/icons/circle-exclamation-point";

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

export const ConfirmDialog: Component<ConfirmDialogProps> = (props) => (
  <Show when={props.open}>
    <Portal>
      <div class="modal-layer confirm-layer" role="presentation">
        <button
          type="button"
          class="modal-scrim compact"
          aria-label="Cancel"
          onClick={() => {
            if (!props.busy) props.onCancel();
          }}
        />
        <div class="confirm-dialog" role="alertdialog" aria-modal="true">
          <div class={props.danger ? "confirm-icon is-danger" : "confirm-icon"}>
            <CircleAlert size={19} />
          </div>
          <div class="confirm-copy">
            <h2>{props.title}</h2>
            <p>{props.body}</p>
          </div>
          <div class="confirm-actions">
            <button type="button" class="ghost-button" disabled={props.busy} onClick={() => props.onCancel()}>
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
  </Show>
);
