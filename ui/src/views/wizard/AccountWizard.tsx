// The two-step form that connects or changes a mail account: who you are, then
// where mail lives. The password stays in this view only until the save.
import { createEffect, createMemo, createSignal, createUniqueId, For, on, Show, untrack, type Component } from "solid-js";
import X from "lucide-solid/icons/x";
import User from "lucide-solid/icons/user";
import AtSign from "lucide-solid/icons/at-sign";
import Lock from "lucide-solid/icons/lock";
import Eye from "lucide-solid/icons/eye";
import EyeOff from "lucide-solid/icons/eye-off";
import ChevronRight from "lucide-solid/icons/chevron-right";
import ChevronLeft from "lucide-solid/icons/chevron-left";
import ArrowRight from "lucide-solid/icons/arrow-right";
import Check from "lucide-solid/icons/check";
import Sparkles from "lucide-solid/icons/sparkles";
import Shield from "lucide-solid/icons/shield";
import LoaderCircle from "lucide-solid/icons/loader-circle";
import CircleAlert from "lucide-solid/icons/circle-exclamation-point";
import Inbox from "lucide-solid/icons/inbox";
import Send from "lucide-solid/icons/send";
import type { Account, Security, TestResult } from "../../api/types";
import { describeError } from "../../lib/errors";
import { guessProvider } from "../../lib/providers";
import { appActions } from "../../store";
import {
  accountInputOf,
  applyPreset,
  continueFromAccount,
  initialForm,
  securityLabel,
  serverOf,
  serverStepError,
  withAddress,
  withSecurity,
  type ServerFields,
  type Side,
  type WizardForm,
} from "./wizardForm";
import { useLayer } from "../layers";
import { refocusIfLost } from "../focus";
import { ConnectionTestStatus, guardProps, InlineError, ProviderHint, SetupVisual, type TestState } from "./WizardParts";

export interface AccountWizardProps {
  initialSetup?: boolean;
  editingAccount?: Account | null;
  onCancel?: () => void;
  onFinished?: () => void;
}

const SECURITIES: Security[] = ["tls", "starttls", "none"];
const IDLE: TestState = { state: "idle" };

const SERVER_CARDS = [
  { side: "imap", title: "Incoming mail", sub: "IMAP", label: "incoming", user: "quibel-imap-user", host: "imap.example.com" },
  { side: "smtp", title: "Outgoing mail", sub: "SMTP", label: "outgoing", user: "quibel-smtp-user", host: "smtp.example.com" },
] as const;

export const AccountWizard: Component<AccountWizardProps> = (props) => {
  const editing = untrack(() => props.editingAccount ?? null);
  const isEditing = editing != null;
  const [form, setForm] = createSignal<WizardForm>(initialForm(editing));
  const [step, setStep] = createSignal<1 | 2>(1);
  const [showPassword, setShowPassword] = createSignal(false);
  const [tests, setTests] = createSignal<Record<Side, TestState>>({ imap: IDLE, smtp: IDLE });
  const [testing, setTesting] = createSignal(false);
  const [saving, setSaving] = createSignal(false);
  const [error, setError] = createSignal<string | null>(null);
  // Keyed on the address alone: a guess for an unknown domain is a new record each time.
  const email = createMemo(() => form().email);
  const preset = createMemo(() => guessProvider(email()));
  const touched = createMemo(() => form().serversTouched);
  const busy = () => testing() || saving();
  const headingId = createUniqueId();
  // A field is named by its caption alone: a label would add the placeholder and the buttons beside it.
  const labelId = (field: string) => `${headingId}-${field}`;
  // Opened over the workspace it is a dialog; as the first-run screen there is nothing to close.
  const overlay = !untrack(() => props.initialSetup) && untrack(() => props.onCancel) != null;
  let screen: HTMLDivElement | undefined;
  if (overlay) {
    useLayer({
      escape: () => props.onCancel?.(),
      container: () => screen,
      focus: () => screen?.querySelector<HTMLInputElement>(".setup-main input"),
    });
  }

  // While a new user types the address, the servers follow the provider guess.
  createEffect(
    on([email, preset, touched], ([address, guessed, wasTouched]) => {
      if (isEditing || wasTouched || !address.includes("@")) return;
      setForm((current) => applyPreset(current, guessed));
    }),
  );

  // Any change of a server field makes earlier test results meaningless.
  const serverKey = () => {
    const { imap, smtp } = form();
    return [imap.host, imap.port, imap.security, imap.username, smtp.host, smtp.port, smtp.security, smtp.username].join("\u0000");
  };
  createEffect(on(createMemo(serverKey), () => setTests({ imap: IDLE, smtp: IDLE })));

  const setField = <K extends keyof WizardForm>(key: K, value: WizardForm[K]) => setForm((f) => ({ ...f, [key]: value }));
  const setServer = (side: Side, key: keyof ServerFields, value: string) =>
    setForm((f) => ({ ...f, serversTouched: true, [side]: { ...f[side], [key]: value } }));

  function goOn(event: Event) {
    event.preventDefault();
    setError(null);
    const outcome = continueFromAccount(form(), isEditing, preset());
    if ("error" in outcome) {
      setError(outcome.error);
      return;
    }
    setForm(outcome.form);
    showStep(2);
  }

  // The step's form replaces the other one, and with it the focused button: the focus goes on to its first field.
  function showStep(next: 1 | 2) {
    setStep(next);
    screen?.querySelector<HTMLElement>(".setup-form-step :is(input, select, textarea)")?.focus();
  }

  async function testBoth(button: HTMLElement) {
    setError(null);
    const problem = serverStepError(form(), isEditing);
    if (problem) return setError(problem);
    const { imap, smtp, password } = form();
    if (!password) return setError("Enter a password to test while editing this account.");
    setTesting(true);
    setTests({ imap: { state: "testing" }, smtp: { state: "testing" } });
    const asState = (result: TestResult): TestState =>
      result.ok
        ? { state: "ok", message: result.message, elapsedMs: result.elapsedMs }
        : { state: "error", message: result.message };
    try {
      const [incoming, outgoing] = await Promise.all([
        appActions.testImap({ server: serverOf(imap), username: imap.username.trim(), password }),
        appActions.testSmtp({ server: serverOf(smtp), username: smtp.username.trim(), password }),
      ]);
      setTests({ imap: asState(incoming), smtp: asState(outgoing) });
    } catch (reason) {
      const message = describeError(reason, "The connection test failed.");
      setTests({ imap: { state: "error", message }, smtp: { state: "error", message } });
    } finally {
      setTesting(false);
      // Disabled while it ran, the button lost the focus: it takes it back.
      refocusIfLost(button, button);
    }
  }

  async function save(event: SubmitEvent) {
    event.preventDefault();
    const button = (event.currentTarget as HTMLFormElement).querySelector<HTMLElement>('button[type="submit"]');
    setError(null);
    const problem = serverStepError(form(), isEditing);
    if (problem) return setError(problem);
    setSaving(true);
    try {
      await appActions.saveAccount(accountInputOf(form(), editing?.id ?? null, preset().id));
      props.onFinished?.();
    } catch (reason) {
      setError(describeError(reason, "Could not save this account."));
    } finally {
      setSaving(false);
      // Still here after a failure: the button, disabled while it ran, takes the focus back.
      refocusIfLost(button, button);
    }
  }

  const useDefaults = () => setForm((f) => ({ ...applyPreset(f, preset()), serversTouched: false }));
  const unencrypted = () => form().imap.security === "none" || form().smtp.security === "none";

  const StepAccount = () => (
    <form class="setup-form-step" onSubmit={goOn} novalidate>
      <p class="eyebrow">{isEditing ? "ACCOUNT DETAILS" : "LET'S BEGIN"}</p>
      <h2 id={headingId}>{isEditing ? "Update your account." : "Connect your inbox."}</h2>
      <p class="setup-lead">
        {isEditing
          ? "Change the account details below. Leave the password empty to keep the one already saved."
          : "Use your email address and an app password. We’ll fill in the server details for you."}
      </p>
      <div class="field-stack">
        <label class="form-field">
          <span class="field-label" id={labelId("name")}>Your name</span>
          <span class="field-input">
            <User size={15} />
            <input
              type="text"
              name="quibel-display-name"
              aria-labelledby={labelId("name")}
              placeholder="Elin Sorvat"
              value={form().displayName}
              onInput={(e) => setField("displayName", e.currentTarget.value)}
              {...guardProps()}
            />
          </span>
        </label>
        <label class="form-field">
          <span class="field-label" id={labelId("address")}>Email address</span>
          <span class="field-input">
            <AtSign size={15} />
            <input
              type="email"
              name="quibel-mail-address"
              aria-labelledby={labelId("address")}
              placeholder="you@example.com"
              spellcheck={false}
              value={form().email}
              onInput={(e) => setForm((f) => withAddress(f, e.currentTarget.value))}
              {...guardProps()}
            />
          </span>
        </label>
        <label class="form-field">
          <span class="field-label" id={labelId("password")}>
            {isEditing ? "New password or app password" : "Password or app password"}
            <Show when={isEditing}>
              <span class="field-optional">optional</span>
            </Show>
          </span>
          <span class="field-input">
            <Lock size={15} />
            <input
              type={showPassword() ? "text" : "password"}
              name="quibel-vault-secret"
              aria-labelledby={labelId("password")}
              placeholder={isEditing ? "Leave blank to keep current password" : "Your app password"}
              value={form().password}
              onInput={(e) => setField("password", e.currentTarget.value)}
              {...guardProps("new-password")}
            />
            <button
              type="button"
              class="field-action"
              aria-label={showPassword() ? "Hide password" : "Show password"}
              onClick={() => setShowPassword((v) => !v)}
            >
              {showPassword() ? <EyeOff size={15} /> : <Eye size={15} />}
            </button>
          </span>
        </label>
        <ProviderHint preset={preset()} />
        <InlineError text={error()} />
      </div>
      <div class="setup-actions">
        <span class="setup-note">
          <Lock size={12} /> Password saved in your system credential vault
        </span>
        <button type="submit" class="primary-button">
          Continue
          <ChevronRight size={15} />
        </button>
      </div>
    </form>
  );

  const ServerCard = (card: (typeof SERVER_CARDS)[number]) => {
    const fields = () => form()[card.side];
    return (
      <section class="server-card">
        <header class="server-card-head">
          <span class={card.side === "smtp" ? "server-icon outgoing" : "server-icon"}>
            {card.side === "smtp" ? <Send size={15} /> : <Inbox size={15} />}
          </span>
          <span>
            {card.title}
            <small class="field-optional">{card.sub}</small>
          </span>
          <ConnectionTestStatus test={tests()[card.side]} label={card.label} />
        </header>
        <div class="server-fields">
          <label class="form-field">
            <span class="field-label">Server</span>
            <span class="field-input">
              <input
                type="text"
                aria-label={`${card.title} server`}
                placeholder={card.host}
                spellcheck={false}
                value={fields().host}
                onInput={(e) => setServer(card.side, "host", e.currentTarget.value)}
              />
            </span>
          </label>
          <label class="form-field">
            <span class="field-label">Port</span>
            <span class="field-input">
              <input
                type="number"
                aria-label={`${card.title} port`}
                min={1}
                max={65535}
                value={fields().port}
                onInput={(e) => setServer(card.side, "port", e.currentTarget.value)}
              />
            </span>
          </label>
          <label class="form-field server-security">
            <span class="field-label">Encryption</span>
            <span class="field-input">
              <select
                aria-label={`${card.title} encryption`}
                value={fields().security}
                onChange={(e) => setForm((f) => withSecurity(f, card.side, e.currentTarget.value as Security))}
              >
                <For each={SECURITIES}>{(value) => <option value={value}>{securityLabel(value)}</option>}</For>
              </select>
            </span>
          </label>
          <label class="form-field server-user">
            <span class="field-label">Username</span>
            <span class="field-input">
              <input
                type="text"
                name={card.user}
                aria-label={`${card.title} username`}
                spellcheck={false}
                value={fields().username}
                onInput={(e) => setServer(card.side, "username", e.currentTarget.value)}
                {...guardProps()}
              />
            </span>
          </label>
        </div>
      </section>
    );
  };

  const StepServers = () => (
    <form class="setup-form-step wide step-two" onSubmit={save} novalidate>
      <p class="eyebrow">ALMOST THERE</p>
      <h2 id={headingId}>Check the server details.</h2>
      <p class="setup-lead">
        {/* For a domain without a preset the servers are only a guess from its name. */}
        {preset().id === "custom" ? "We guessed these from your email address." : "These came from your provider."} You
        can adjust any field — Quibel connects directly, with no middleman.
      </p>
      <div class="server-grid">
        <For each={SERVER_CARDS}>{(card) => ServerCard(card)}</For>
      </div>
      <div class="server-tools">
        <button type="button" class="text-button" onClick={useDefaults}>
          <Sparkles size={13} />
          {`Use ${preset().label} defaults`}
        </button>
        <span class="server-tools-sep">·</span>
        <button type="button" class="text-button" disabled={busy()} onClick={(event) => void testBoth(event.currentTarget)}>
          {testing() ? <LoaderCircle size={13} class="is-spinning" /> : <Shield size={13} />}
          Test both connections
        </button>
      </div>
      <div class="field-stack">
        <Show when={unencrypted()}>
          <div class="inline-warning">
            <CircleAlert size={14} /> Unencrypted connections expose your password and mail. Use SSL/TLS or STARTTLS
            unless you are connecting to a local server.
          </div>
        </Show>
        <label class="form-field signature-field">
          <span class="field-label" id={labelId("signature")}>
            Signature<span class="field-optional">optional</span>
          </span>
          <span class="field-input">
            <textarea
              rows={3}
              aria-labelledby={labelId("signature")}
              placeholder={"Elin Sorvat\nDesign & studio direction"}
              value={form().signature}
              onInput={(e) => setField("signature", e.currentTarget.value)}
            />
          </span>
        </label>
        <InlineError text={error()} />
      </div>
      <div class="setup-actions">
        <button type="button" class="back-button" disabled={busy()} onClick={() => showStep(1)}>
          <ChevronLeft size={14} />
          Back
        </button>
        <div class="setup-actions-right">
          <span class="setup-note">
            <Check size={12} /> You can adjust this later
          </span>
          <button type="submit" class="primary-button" disabled={busy()}>
            <Show
              when={!saving()}
              fallback={
                <>
                  <LoaderCircle size={15} class="is-spinning" />
                  Connecting…
                </>
              }
            >
              {isEditing ? "Save changes" : "Connect account"}
              <ArrowRight size={15} />
            </Show>
          </button>
        </div>
      </div>
    </form>
  );

  return (
    <div
      ref={screen}
      class="setup-screen"
      role={overlay ? "dialog" : undefined}
      aria-modal={overlay ? "true" : undefined}
      aria-labelledby={overlay ? headingId : undefined}
    >
      <SetupVisual />
      <div class="setup-main">
        <Show when={!props.initialSetup && props.onCancel}>
          <button type="button" class="icon-button setup-close" aria-label="Close setup" onClick={() => props.onCancel?.()}>
            <X size={17} />
          </button>
        </Show>
        <div class="setup-form-wrap">
          <div class="setup-progress">
            <div classList={{ "setup-progress-item": true, "is-active": step() === 1 }}>
              <span>01</span>
              <div>
                <strong>Account</strong> Who you are
              </div>
            </div>
            <div class="setup-progress-line" />
            <div classList={{ "setup-progress-item": true, "is-active": step() === 2 }}>
              <span>02</span>
              <div>
                <strong>Servers</strong> Where mail lives
              </div>
            </div>
          </div>
          <Show when={step() === 1} fallback={<StepServers />}>
            <StepAccount />
          </Show>
        </div>
      </div>
    </div>
  );
};
