import { describe, expect, it } from "vitest";
import { guessProvider } from "../../src/lib/providers";
import {
  accountInputOf,
  applyPreset,
  continueFromAccount,
  initialForm,
  portValue,
  serverStepError,
  withAddress,
  withSecurity,
  type WizardForm,
} from "../../src/views/wizard/wizardForm";
import { account } from "./support/fixtures";

function typedAddress(email: string, password = "secret"): WizardForm {
  const form = withAddress({ ...initialForm(), password }, email);
  return applyPreset(form, guessProvider(email));
}

function readyForm(): WizardForm {
  const outcome = continueFromAccount(typedAddress("tove@fastmail.com"), false, guessProvider("tove@fastmail.com"));
  if (!("form" in outcome)) throw new Error(outcome.error);
  return outcome.form;
}

describe("the wizard form", () => {
  it("fills both servers from a preset and both usernames from the address", () => {
    const form = typedAddress("tove@gmail.com");
    expect(form.imap).toEqual({ host: "imap.gmail.com", port: "993", security: "tls", username: "tove@gmail.com" });
    expect(form.smtp).toEqual({ host: "smtp.gmail.com", port: "465", security: "tls", username: "tove@gmail.com" });
    // Once a server field was changed, a new address leaves the usernames alone.
    const touched = withAddress({ ...form, serversTouched: true }, "other@gmail.com");
    expect(touched.imap.username).toBe("tove@gmail.com");
  });

  it("keeps usernames the user typed when a preset is applied", () => {
    const form = applyPreset({ ...typedAddress("tove@gmail.com"), imap: { host: "", port: "1", security: "none", username: "custom-user" } }, guessProvider("tove@gmail.com"));
    expect(form.imap.username).toBe("custom-user");
    expect(form.imap.host).toBe("imap.gmail.com");
  });

  it.each([
    ["imap", "starttls", "143"],
    ["imap", "none", "143"],
    ["imap", "tls", "993"],
    ["smtp", "starttls", "587"],
    ["smtp", "none", "25"],
    ["smtp", "tls", "465"],
  ] as const)("switching %s to %s sets the port to %s, over a port typed by hand", (side, security, port) => {
    const form = { ...initialForm(), [side]: { ...initialForm()[side], port: "2525" } };
    const next = withSecurity(form, side, security);
    expect(next[side].port).toBe(port);
    expect(next.serversTouched).toBe(true);
  });

  it.each([
    ["", "secret", "Enter a valid email address to continue."],
    ["tove@fastmail", "secret", "Enter a valid email address to continue."],
    ["to ve@fastmail.com", "secret", "Enter a valid email address to continue."],
    ["tove@fastmail.com", "", "Enter your password or app password to continue."],
  ])("continue with %j and password %j is refused", (email, password, sentence) => {
    expect(continueFromAccount({ ...initialForm(), email, password }, false, guessProvider(email))).toEqual({ error: sentence });
  });

  it("continue while editing needs no password and fills empty hosts from the guess", () => {
    const edited = initialForm(account("a", { imap: { host: "", port: 993, security: "tls" } }));
    const outcome = continueFromAccount(edited, true, guessProvider(edited.email));
    expect(outcome).toMatchObject({ form: { imap: { host: "imap.mail.example" }, password: "" } });
  });

  it.each([
    [(f: WizardForm) => ({ ...f, imap: { ...f.imap, host: "  " } }), "Enter the incoming mail server."],
    [(f: WizardForm) => ({ ...f, smtp: { ...f.smtp, host: "" } }), "Enter the outgoing mail server."],
    [(f: WizardForm) => ({ ...f, imap: { ...f.imap, username: " " } }), "Enter the incoming mail username."],
    [(f: WizardForm) => ({ ...f, smtp: { ...f.smtp, username: "" } }), "Enter the outgoing mail username."],
    [(f: WizardForm) => ({ ...f, imap: { ...f.imap, port: "" } }), "The incoming mail port must be between 1 and 65535."],
    [(f: WizardForm) => ({ ...f, smtp: { ...f.smtp, port: "65536" } }), "The outgoing mail port must be between 1 and 65535."],
    [(f: WizardForm) => ({ ...f, password: "" }), "Enter the password for this account."],
  ])("the server step refuses a bad field (%#)", (spoil, sentence) => {
    expect(serverStepError(readyForm(), false)).toBeNull();
    expect(serverStepError(spoil(readyForm()), false)).toBe(sentence);
  });

  it.each([
    ["993", 993], [" 993 ", 993], ["0993", 993], ["1", 1], ["65535", 65535],
    ["99.5", 0], ["0x1bd", 0], ["1e3", 0], ["9 93", 0], ["+993", 0], ["-1", 0], ["0", 0], ["65536", 0], ["", 0], ["٩٩٣", 0],
  ])("takes the port %j as %i, and refuses it with the page's sentence when that is 0", (port, value) => {
    expect(portValue(port)).toBe(value);
    const form = readyForm();
    expect(serverStepError({ ...form, smtp: { ...form.smtp, port } }, false)).toBe(value ? null : "The outgoing mail port must be between 1 and 65535.");
    expect(accountInputOf({ ...form, smtp: { ...form.smtp, port } }, null, "custom").smtp.port).toBe(value);
  });

  it("builds the account input in the core's key order, with trimmed values and no empty password", () => {
    const form = { ...readyForm(), displayName: "  Tove  ", email: " tove@fastmail.com ", signature: " — T\n", password: "" };
    const input = accountInputOf({ ...form, imap: { ...form.imap, host: " imap.fastmail.com ", port: "x" } }, "id-1", "fastmail");
    expect(Object.keys(input)).toEqual(["id", "displayName", "email", "provider", "signature", "imap", "smtp", "imapUsername", "smtpUsername", "password"]);
    expect(input).toMatchObject({ id: "id-1", displayName: "Tove", email: "tove@fastmail.com", signature: " — T\n", password: null });
    expect(input.imap).toEqual({ host: "imap.fastmail.com", port: 0, security: "tls" });
  });
});
