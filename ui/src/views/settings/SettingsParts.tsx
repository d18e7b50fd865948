// A switch row and an account card of the settings dialog.
import { Show, type Component } from "solid-js";
import Pencil from "lucide-solid/icons/pencil";
import Trash from "lucide-solid/icons/trash";
import type { Account } from "../../api/types";
import { appActions } from "../../store";
import { Avatar } from "../Avatar";
import { providerLabel } from "./settingsOptions";

export const SettingToggle: Component<{
  label: string;
  description: string;
  checked: boolean;
  onChange: (value: boolean) => void;
}> = (props) => (
  <div class="setting-row">
    <div class="setting-copy">
      <strong>{props.label}</strong>
      <span>{props.description}</span>
    </div>
    <button
      type="button"
      role="switch"
      aria-checked={props.checked}
      aria-label={props.label}
      classList={{ toggle: true, "is-on": props.checked }}
      onClick={() => props.onChange(!props.checked)}
    >
      <span />
    </button>
  </div>
);

export const SettingsAccountCard: Component<{ account: Account; active: boolean; onRemove: () => void }> = (props) => (
  <div classList={{ "settings-account": true, "is-active": props.active }}>
    <Avatar name={props.account.displayName} email={props.account.email} size={42} square />
    <div class="settings-account-copy">
      <div class="settings-account-title">
        <strong>{props.account.displayName}</strong>
        <Show when={props.active}>
          <span class="current-pill">Current</span>
        </Show>
        <span class="provider-pill">{providerLabel(props.account.provider)}</span>
      </div>
      <span class="settings-account-email">{props.account.email}</span>
      <span class="settings-server-line">
        {`IMAP ${props.account.imap.host}`}
        <span class="server-sep">·</span>
        {`SMTP ${props.account.smtp.host}`}
      </span>
    </div>
    <div class="settings-account-actions">
      <button
        type="button"
        class="small-icon-button"
        data-tooltip="Edit account"
        aria-label={`Edit ${props.account.displayName}`}
        onClick={() => appActions.openAccountWizard("edit", props.account.id)}
      >
        <Pencil size={14} />
      </button>
      <button
        type="button"
        class="small-icon-button danger"
        data-tooltip="Remove account"
        aria-label={`Remove ${props.account.displayName}`}
        onClick={() => props.onRemove()}
      >
        <Trash size={14} />
      </button>
    </div>
  </div>
);
