// Accounts and preferences. Everything shown comes from the store and every
// change goes through a store action; only the pending removal lives here,
// and only while the dialog is open.
import { createSignal, createUniqueId, For, Match, Show, Switch, type Component, type JSX } from "solid-js";
import { Portal } from "solid-js/web";
import User from "lucide-solid/icons/user";
import Palette from "lucide-solid/icons/palette";
import Eye from "lucide-solid/icons/eye";
import Info from "lucide-solid/icons/info";
import Shield from "lucide-solid/icons/shield";
import X from "lucide-solid/icons/x";
import Plus from "lucide-solid/icons/plus";
import Lock from "lucide-solid/icons/lock";
import Sun from "lucide-solid/icons/sun";
import Moon from "lucide-solid/icons/moon";
import Monitor from "lucide-solid/icons/monitor";
import Check from "lucide-solid/icons/check";
import Leaf from "lucide-solid/icons/leaf";
import Database from "lucide-solid/icons/database";
import type { Account } from "../../api/types";
import type { SettingsTab } from "../../store/state";
import { appActions, appStore } from "../../store";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { describeError } from "../../lib/errors";
import { BrandMark } from "../BrandMark";
import { useLayer } from "../layers";
import { accentLabel, accentPalette, refreshChoices, refreshLabel } from "./settingsOptions";
import { SettingsAccountCard, SettingToggle } from "./SettingsParts";

const TABS: ReadonlyArray<{ id: SettingsTab; label: string; icon: (p: { size: number }) => JSX.Element }> = [
  { id: "accounts", label: "Accounts", icon: User },
  { id: "appearance", label: "Appearance", icon: Palette },
  { id: "reading", label: "Reading", icon: Eye },
  { id: "about", label: "About", icon: Info },
];

const THEMES = [
  { id: "light", label: "Light", preview: "light-preview", icon: Sun },
  { id: "dark", label: "Dark", preview: "dark-preview", icon: Moon },
  { id: "system", label: "System", preview: "system-preview", icon: Monitor },
] as const;

const DENSITIES = [
  { id: "comfortable", label: "Comfortable", line: "More breathing room", preview: "roomy", lines: 3 },
  { id: "compact", label: "Compact", line: "More messages at a glance", preview: "tight", lines: 4 },
] as const;

const HeadingRow: Component<{ title: string; line: string; compact?: boolean; children?: JSX.Element }> = (props) => (
  <div classList={{ "section-heading-row": true, compact: props.compact }}>
    <div>
      <h2>{props.title}</h2>
      <p>{props.line}</p>
    </div>
    {props.children}
  </div>
);

const AccountsTab: Component<{ onRemove: (account: Account) => void }> = (props) => (
  <section class="settings-section">
    <HeadingRow title="Your inboxes" line="Connect as many IMAP and SMTP accounts as you like.">
      <button type="button" class="secondary-button" onClick={() => appActions.openAccountWizard("add")}>
        <Plus size={14} />
        Add account
      </button>
    </HeadingRow>
    <div class="settings-account-list">
      <For each={appStore.accounts}>
        {(account) => (
          <SettingsAccountCard
            account={account}
            active={account.id === appStore.activeAccountId}
            onRemove={() => props.onRemove(account)}
          />
        )}
      </For>
    </div>
    <div class="settings-privacy-note">
      <span class="privacy-icon">
        <Lock size={14} />
      </span>
      <p>
        <strong>Your credentials stay with your operating system.</strong> Passwords are stored in the Windows Credential
        Manager or your Linux Secret Service vault — never in a plain text file.
      </p>
    </div>
  </section>
);

/** A card of a one-of-several choice; the current one carries the check mark. */
const ChoiceCard: Component<{ kind: string; active: boolean; onPick: () => void; children: JSX.Element }> = (props) => (
  <button type="button" classList={{ [props.kind]: true, "is-active": props.active }} aria-pressed={props.active} onClick={() => props.onPick()}>
    {props.children}
    <Show when={props.active}>
      <span class="theme-check">
        <Check size={12} />
      </span>
    </Show>
  </button>
);

const AppearanceTab: Component = () => (
  <section class="settings-section">
    <HeadingRow compact title="Theme" line="Match the light around you." />
    <div class="theme-grid">
      <For each={THEMES}>
        {(theme) => (
          <ChoiceCard kind="theme-card" active={appStore.settings.theme === theme.id} onPick={() => appActions.patchSettings({ theme: theme.id })}>
            <span class={`theme-preview ${theme.preview}`}>
              <theme.icon size={18} />
            </span>
            <span class="theme-label">{theme.label}</span>
          </ChoiceCard>
        )}
      </For>
    </div>
    <div class="settings-divider" />
    <HeadingRow compact title="Accent" line="A little colour where it matters." />
    <div class="accent-row">
      <For each={accentPalette}>
        {(choice) => {
          const active = () => appStore.settings.accent.toLowerCase() === choice.value;
          return (
            <button
              type="button"
              classList={{ "accent-swatch": true, "is-active": active() }}
              style={{ background: choice.value }}
              aria-label={choice.label}
              aria-pressed={active()}
              data-tooltip={choice.label}
              onClick={() => appActions.patchSettings({ accent: choice.value })}
            >
              <Show when={active()}>
                <Check size={13} />
              </Show>
            </button>
          );
        }}
      </For>
      <span class="accent-label">{accentLabel(appStore.settings.accent)}</span>
    </div>
    <div class="settings-divider" />
    <HeadingRow compact title="Density" line="How much room your mail gets." />
    <div class="density-grid">
      <For each={DENSITIES}>
        {(density) => (
          <ChoiceCard
            kind="density-card"
            active={appStore.settings.density === density.id}
            onPick={() => appActions.patchSettings({ density: density.id })}
          >
            <span class={`density-preview ${density.preview}`}>
              <For each={Array.from({ length: density.lines })}>{() => <span />}</For>
            </span>
            <span class="theme-label">{density.label}</span>
            <span class="setting-copy">
              <span>{density.line}</span>
            </span>
          </ChoiceCard>
        )}
      </For>
    </div>
  </section>
);

const ReadingTab: Component = () => (
  <section class="settings-section">
    <HeadingRow compact title="Mail behaviour" line="Small choices that make the inbox feel like yours." />
    <div class="settings-card">
      <SettingToggle
        label="Mark messages as read when opened"
        description="Keep your unread count honest without extra clicks."
        checked={appStore.settings.markReadOnOpen}
        onChange={(value) => appActions.patchSettings({ markReadOnOpen: value })}
      />
      <div class="settings-card-divider" />
      <div class="setting-row align-top">
        <div class="setting-copy">
          <strong>Background sync</strong>
          <span>Check the current folder for new mail while Quibel is open.</span>
        </div>
        <div class="interval-row" role="group" aria-label="Background sync interval">
          <For each={refreshChoices}>
            {(minutes) => (
              <button
                type="button"
                classList={{ "interval-button": true, "is-active": appStore.settings.autoRefreshMinutes === minutes }}
                aria-pressed={appStore.settings.autoRefreshMinutes === minutes}
                onClick={() => appActions.patchSettings({ autoRefreshMinutes: minutes })}
              >
                {refreshLabel(minutes)}
              </button>
            )}
          </For>
        </div>
      </div>
    </div>
    <div class="settings-callout">
      <span class="callout-icon">
        <Leaf size={15} />
      </span>
      <p>
        <strong>Keep it light</strong> Quibel only caches the mail you have seen. Older and very large messages are
        fetched from your server when you open them.
      </p>
    </div>
  </section>
);

const AboutTab: Component = () => (
  <section class="settings-section about-section">
    <div class="about-hero">
      <BrandMark size={58} />
      <div>
        <h2>Quibel</h2>
        <p>Mail, without the weight.</p>
      </div>
      <span class="version-pill">v{appStore.version}</span>
    </div>
    <p class="about-copy">
      A calm, local-first desktop mail client built to get out of your way. Your messages live in a local SQLite cache,
      your credentials in the operating system vault, and a native core does the networking.
    </p>
    <div class="tech-grid">
      <div class="tech-card">
        <Database size={16} />
        <strong>Local cache</strong>
        <span>SQLite · only on this device</span>
      </div>
      <div class="tech-card">
        <Lock size={16} />
        <strong>Credentials</strong>
        <span>Windows / Linux vault</span>
      </div>
      <div class="tech-card">
        <Leaf size={16} />
        <strong>Native core</strong>
        <span>IMAP and SMTP spoken natively</span>
      </div>
    </div>
    <p class="about-meta">
      {`Desktop build · ${appStore.platform || "unknown platform"}`}
      <span class="about-dot">·</span>
      No telemetry, ever.
    </p>
    <p class="about-legal">
      <Shield size={13} />
      Quibel connects directly to your provider. No mail is routed through a third-party server.
    </p>
  </section>
);

/** Arrow keys, Home and End move along the tabs and open the one they reach. */
function tabAfterKey(key: string, current: number): number | null {
  const last = TABS.length - 1;
  switch (key) {
    case "ArrowDown":
    case "ArrowRight":
      return current >= last ? 0 : current + 1;
    case "ArrowUp":
    case "ArrowLeft":
      return current <= 0 ? last : current - 1;
    case "Home":
      return 0;
    case "End":
      return last;
  }
  return null;
}

/** The dialog while it is open; made afresh at each opening, so a pending removal never outlives a close. */
const OpenSettings: Component = () => {
  const id = createUniqueId();
  const [pending, setPending] = createSignal<Account | null>(null);
  const [removing, setRemoving] = createSignal(false);
  const tab = () => TABS.find((t) => t.id === appStore.settingsTab);
  const tabButtons: HTMLButtonElement[] = [];
  let panel: HTMLElement | undefined;
  useLayer({
    escape: () => appActions.closeSettings(),
    container: () => panel,
    focus: () => tabButtons[Math.max(0, TABS.findIndex((t) => t.id === appStore.settingsTab))],
  });

  function onTabKey(event: KeyboardEvent, index: number) {
    const next = tabAfterKey(event.key, index);
    if (next == null) return;
    event.preventDefault();
    appActions.setSettingsTab(TABS[next].id);
    tabButtons[next]?.focus();
  }

  // The removed card took its Remove button along: the focus goes to the card now in its place (or the last one).
  function focusAccountAt(index: number) {
    if (!panel?.isConnected) return;
    const cards = panel.querySelectorAll<HTMLElement>(".settings-account");
    const card = cards[Math.min(index, cards.length - 1)];
    (card?.querySelector<HTMLElement>(".small-icon-button") ?? tabButtons.find((b) => b.tabIndex === 0))?.focus();
  }

  async function confirmRemoval() {
    const account = pending();
    if (!account || removing()) return;
    const at = appStore.accounts.findIndex((a) => a.id === account.id);
    setRemoving(true);
    try {
      await appActions.deleteAccount(account.id);
      setPending(null);
      focusAccountAt(at);
    } catch (reason) {
      appActions.pushToast("error", "Could not remove the account", describeError(reason, "Unknown error"));
    } finally {
      setRemoving(false);
    }
  }

  return (
    <Portal>
      <div class="modal-layer settings-layer">
        <button type="button" class="modal-scrim" aria-label="Close settings" tabIndex={-1} onClick={() => appActions.closeSettings()} />
        <section ref={panel} class="settings-panel" aria-labelledby={`${id}-title`} role="dialog" aria-modal="true">
          <aside class="settings-sidebar">
            <div class="settings-sidebar-head">
              <BrandMark size={27} />
              <span id={`${id}-title`}>Settings</span>
            </div>
            <nav class="settings-tabs" role="tablist" aria-orientation="vertical" aria-labelledby={`${id}-title`}>
              <For each={TABS}>
                {(item, index) => {
                  const selected = () => appStore.settingsTab === item.id;
                  return (
                    <button
                      ref={(el) => (tabButtons[index()] = el)}
                      type="button"
                      role="tab"
                      id={`${id}-tab-${item.id}`}
                      aria-selected={selected()}
                      aria-controls={`${id}-panel`}
                      tabIndex={selected() || (!tab() && index() === 0) ? 0 : -1}
                      classList={{ "settings-tab": true, "is-active": selected() }}
                      onClick={() => appActions.setSettingsTab(item.id)}
                      onKeyDown={(event) => onTabKey(event, index())}
                    >
                      <item.icon size={16} />
                      {item.label}
                    </button>
                  );
                }}
              </For>
            </nav>
            <div class="settings-sidebar-foot">
              <Shield size={13} />
              Local-first. Private by default.
            </div>
          </aside>
          <div class="settings-main">
            <header class="settings-header">
              <div>
                <h1>{tab()?.label ?? "Settings"}</h1>
                <p>Saved automatically on this device.</p>
              </div>
              <button
                type="button"
                class="icon-button"
                aria-label="Close settings"
                data-tooltip="Close"
                onClick={() => appActions.closeSettings()}
              >
                <X size={17} />
              </button>
            </header>
            <div class="settings-scroll" role="tabpanel" id={`${id}-panel`} aria-labelledby={tab() ? `${id}-tab-${tab()!.id}` : `${id}-title`}>
              <Switch>
                <Match when={appStore.settingsTab === "accounts"}>
                  <AccountsTab onRemove={setPending} />
                </Match>
                <Match when={appStore.settingsTab === "appearance"}>
                  <AppearanceTab />
                </Match>
                <Match when={appStore.settingsTab === "reading"}>
                  <ReadingTab />
                </Match>
                <Match when={appStore.settingsTab === "about"}>
                  <AboutTab />
                </Match>
              </Switch>
            </div>
          </div>
        </section>
      </div>
      <ConfirmDialog
        open={pending() != null}
        title={`Remove ${pending()?.displayName || "this account"}?`}
        body="The account and its local mail cache will be removed from Quibel. Your messages will stay safe on your mail server."
        confirmLabel="Remove account"
        danger
        busy={removing()}
        onCancel={() => setPending(null)}
        onConfirm={confirmRemoval}
      />
    </Portal>
  );
};

export const SettingsDialog: Component = () => (
  <Show when={appStore.settingsOpen}>
    <OpenSettings />
  </Show>
);
