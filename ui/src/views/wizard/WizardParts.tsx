// Small pieces of the account wizard: the provider hint, a side's test line,
// the guarded inputs and the decorative left panel.
import { Match, Show, Switch, type Component, type JSX } from "solid-js";
import Sparkles from "lucide-solid/icons/sparkles";
import ExternalLink from "lucide-solid/icons/external-link";
import LoaderCircle from "lucide-solid/icons/loader-circle";
import CircleCheck from "lucide-solid/icons/circle-check";
import CircleAlert from "lucide-solid/icons/circle-exclamation-point";
import ShieldCheck from "lucide-solid/icons/shield-check";
import Inbox from "lucide-solid/icons/inbox";
import { openExternal } from "../../api/backend";
import type { ProviderPreset } from "../../lib/providers";
import { BrandMark } from "../BrandMark";

export type TestState =
  | { state: "idle" }
  | { state: "testing" }
  | { state: "ok"; message: string; elapsedMs: number }
  | { state: "error"; message: string };

export const ProviderHint: Component<{ preset: ProviderPreset }> = (props) => (
  <div class="provider-hint">
    <span class="provider-hint-icon">
      <Sparkles size={15} />
    </span>
    <div class="provider-hint-copy">
      <span>
        <strong>{props.preset.label}</strong> {props.preset.hint}
      </span>
      <Show when={props.preset.helpUrl}>
        {(url) => (
          <button type="button" class="text-button" onClick={() => void openExternal(url())}>
            Read the setup guide
            <ExternalLink size={12} />
          </button>
        )}
      </Show>
    </div>
  </div>
);

export const ConnectionTestStatus: Component<{ test: TestState; label: "incoming" | "outgoing" }> = (props) => (
  <div class={`test-status ${props.test.state}`}>
    <Switch>
      <Match when={props.test.state === "idle"}>
        <span class="test-dot" />
        Not tested yet
      </Match>
      <Match when={props.test.state === "testing"}>
        <LoaderCircle size={12} class="is-spinning" />
        {`Testing ${props.label.toLowerCase()}…`}
      </Match>
      <Match when={props.test.state === "ok" && props.test}>
        {(test) => {
          const ms = () => (test() as { elapsedMs: number }).elapsedMs;
          return (
            <>
              <CircleCheck size={12} />
              {ms() > 0 ? `Verified in ${ms()} ms` : "Verified"}
            </>
          );
        }}
      </Match>
      <Match when={props.test.state === "error" && props.test}>
        {(test) => (
          <>
            <CircleAlert size={12} />
            {(test() as { message: string }).message}
          </>
        )}
      </Match>
    </Switch>
  </div>
);

/** Read-only until the user's first key or pointer press, so nothing fills it on its own. */
export function guardProps(autocomplete = "off"): JSX.InputHTMLAttributes<HTMLInputElement> {
  const release = (event: Event) => (event.currentTarget as HTMLInputElement).removeAttribute("readonly");
  return {
    readOnly: true,
    autocomplete,
    "data-lpignore": "true",
    "data-1p-ignore": "true",
    onKeyDown: release,
    onPointerDown: release,
  } as JSX.InputHTMLAttributes<HTMLInputElement>;
}

export const InlineError: Component<{ text: string | null }> = (props) => (
  <Show when={props.text}>
    {(text) => (
      <div class="inline-error" role="alert">
        <CircleAlert size={14} /> {text()}
      </div>
    )}
  </Show>
);

export const SetupVisual: Component = () => (
  <aside class="setup-visual">
    <div class="setup-visual-glow glow-a" />
    <div class="setup-visual-glow glow-b" />
    <div class="setup-visual-head">
      <BrandMark size={38} />
      <div>
        <div class="setup-brand">quibel</div>
        <div class="setup-brand-sub">MAIL, LIGHTER</div>
      </div>
    </div>
    <div class="setup-visual-copy">
      <p class="eyebrow">A PRIVATE PLACE FOR MAIL</p>
      <h1>
        Your mail,
        <br />
        without the weight.
      </h1>
      <p>
        Quibel is a calm desktop inbox with a fast native core. Your messages stay on this device, your passwords stay
        in the system vault.
      </p>
    </div>
    <div class="setup-features">
      <div class="setup-feature">
        <span class="feature-icon">
          <Sparkles size={15} />
        </span>
        <div>
          <strong>Instant by design</strong>
          <span>A native core, a light interface, no browser bloat.</span>
        </div>
      </div>
      <div class="setup-feature">
        <span class="feature-icon">
          <ShieldCheck size={15} />
        </span>
        <div>
          <strong>Local-first</strong>
          <span>Your mail cache lives only on this machine.</span>
        </div>
      </div>
      <div class="setup-feature">
        <span class="feature-icon">
          <Inbox size={15} />
        </span>
        <div>
          <strong>Your server, your rules</strong>
          <span>Any IMAP and SMTP account. No lock-in, no tracking.</span>
        </div>
      </div>
    </div>
    <div class="setup-visual-art" aria-hidden="true">
      <div class="setup-orbit" />
      <div class="setup-art-card card-back">
        <span class="art-avatar" />
        <span class="art-copy">
          <span class="art-line art-line-strong" />
          <span class="art-line art-line-short" />
        </span>
      </div>
      <div class="setup-art-card card-front">
        <span class="art-avatar" />
        <span class="art-copy">
          <span class="art-line art-line-strong" />
          <span class="art-line art-line-mid" />
          <span class="art-line art-line-short" />
        </span>
      </div>
      <span class="art-spark" />
      <span class="setup-art-dot dot-a" />
      <span class="setup-art-dot dot-b" />
    </div>
    <div class="setup-visual-foot">
      <span>NATIVE MAIL CORE</span>
      <span class="foot-dot" />
      <span>OS VAULT SECURITY</span>
      <span class="foot-dot" />
      <span>NO TELEMETRY</span>
    </div>
  </aside>
);
