// The account wizard's form as plain data: its start values, the provider
// presets applied to it, the checks of both steps and the AccountInput it gives.
// No view and no store here, so every rule can be tested on its own.
import type { Account, AccountInput, MailServer, Security } from "../../api/types";
import type { ProviderPreset } from "../../lib/providers";

export type Side = "imap" | "smtp";

export interface ServerFields {
  host: string;
  port: string;
  security: Security;
  username: string;
}

export interface WizardForm {
  displayName: string;
  email: string;
  password: string;
  signature: string;
  imap: ServerFields;
  smtp: ServerFields;
  serversTouched: boolean;
}

const PORTS: Record<Side, Record<Security, number>> = {
  imap: { tls: 993, starttls: 143, none: 143 },
  smtp: { tls: 465, starttls: 587, none: 25 },
};

export const defaultPort = (side: Side, security: Security): number => PORTS[side][security];

export const securityLabel = (security: Security): string =>
  security === "tls" ? "SSL / TLS" : security === "starttls" ? "STARTTLS" : "None (unsafe)";

export const EMAIL_PATTERN = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export function initialForm(account?: Account | null): WizardForm {
  if (!account) {
    return {
      displayName: "",
      email: "",
      password: "",
      signature: "",
      imap: { host: "", port: "993", security: "tls", username: "" },
      smtp: { host: "", port: "465", security: "tls", username: "" },
      serversTouched: false,
    };
  }
  const side = (server: MailServer, username: string): ServerFields => ({
    host: server.host,
    port: String(server.port),
    security: server.security,
    username,
  });
  return {
    displayName: account.displayName,
    email: account.email,
    password: "",
    signature: account.signature,
    imap: side(account.imap, account.imapUsername),
    smtp: side(account.smtp, account.smtpUsername),
    serversTouched: true,
  };
}

/** Servers from the preset; usernames only where empty. The touched flag is the caller's. */
export function applyPreset(form: WizardForm, preset: ProviderPreset): WizardForm {
  const side = (fields: ServerFields, server: MailServer): ServerFields => ({
    host: server.host,
    port: String(server.port),
    security: server.security,
    username: fields.username || form.email,
  });
  return { ...form, imap: side(form.imap, preset.imap), smtp: side(form.smtp, preset.smtp) };
}

/** A changed address; while the servers are untouched both usernames follow it. */
export function withAddress(form: WizardForm, email: string): WizardForm {
  if (form.serversTouched) return { ...form, email };
  const username = email.trim();
  return { ...form, email, imap: { ...form.imap, username }, smtp: { ...form.smtp, username } };
}

/** A changed encryption also resets that side's port to the usual one. */
export function withSecurity(form: WizardForm, side: Side, security: Security): WizardForm {
  const port = String(defaultPort(side, security));
  return { ...form, serversTouched: true, [side]: { ...form[side], security, port } };
}

export type ContinueOutcome = { error: string } | { form: WizardForm };

export function continueFromAccount(form: WizardForm, editing: boolean, preset: ProviderPreset): ContinueOutcome {
  const email = form.email.trim();
  if (!email || !EMAIL_PATTERN.test(email)) return { error: "Enter a valid email address to continue." };
  if (!editing && !form.password) return { error: "Enter your password or app password to continue." };
  let next: WizardForm = {
    ...form,
    imap: { ...form.imap, username: form.imap.username || email },
    smtp: { ...form.smtp, username: form.smtp.username || email },
  };
  if (!next.imap.host || !next.smtp.host) next = applyPreset(next, preset);
  return { form: next };
}

/** A port typed as a whole decimal number from 1 to 65535 (blanks around it allowed), else 0. */
export function portValue(text: string): number {
  const trimmed = text.trim();
  if (!/^[0-9]+$/.test(trimmed)) return 0;
  const value = Number(trimmed);
  return value <= 65535 ? value : 0;
}

const portOk = (text: string) => portValue(text) > 0;

/** The first problem of the server step, or null. */
export function serverStepError(form: WizardForm, editing: boolean): string | null {
  if (!form.imap.host.trim()) return "Enter the incoming mail server.";
  if (!form.smtp.host.trim()) return "Enter the outgoing mail server.";
  if (!form.imap.username.trim()) return "Enter the incoming mail username.";
  if (!form.smtp.username.trim()) return "Enter the outgoing mail username.";
  if (!portOk(form.imap.port)) return "The incoming mail port must be between 1 and 65535.";
  if (!portOk(form.smtp.port)) return "The outgoing mail port must be between 1 and 65535.";
  if (!editing && !form.password) return "Enter the password for this account.";
  return null;
}

export const serverOf = (fields: ServerFields): MailServer => ({
  host: fields.host.trim(),
  port: portValue(fields.port),
  security: fields.security,
});

export function accountInputOf(form: WizardForm, accountId: string | null, provider: string): AccountInput {
  return {
    id: accountId,
    displayName: form.displayName.trim(),
    email: form.email.trim(),
    provider,
    signature: form.signature,
    imap: serverOf(form.imap),
    smtp: serverOf(form.smtp),
    imapUsername: form.imap.username.trim(),
    smtpUsername: form.smtp.username.trim(),
    password: form.password ? form.password : null,
  };
}
