import { describe, expect, it } from "vitest";
import { guessProvider, providerPresets } from "../../src/lib/providers";

describe("provider presets", () => {
  it("lists the eight providers in order with their ports and domain counts", () => {
    expect(
      providerPresets.map((p) => [p.id, p.domains.length, p.imap.port, p.imap.security, p.smtp.port, p.smtp.security]),
    ).toEqual([
      ["gmail", 2, 993, "tls", 465, "tls"],
      ["outlook", 5, 993, "tls", 587, "starttls"],
      ["icloud", 3, 993, "tls", 587, "starttls"],
      ["yahoo", 3, 993, "tls", 465, "tls"],
      ["fastmail", 2, 993, "tls", 465, "tls"],
      ["proton", 2, 993, "tls", 587, "starttls"],
      ["zoho", 2, 993, "tls", 465, "tls"],
      ["gmx", 3, 993, "tls", 465, "tls"],
    ]);
    for (const preset of providerPresets) {
      expect(preset.helpUrl).toMatch(/^https:\/\//);
      expect(preset.domains.every((d) => d === d.toLowerCase())).toBe(true);
    }
  });
});

describe("guessProvider", () => {
  it.each([
    ["someone@GMAIL.com", "gmail"],
    ["  someone@Hotmail.com  ", "outlook"],
    ["a@b@icloud.com", "custom"],
    ["a@proton.me", "proton"],
  ])("%s -> %s", (address, id) => {
    expect(guessProvider(address).id).toBe(id);
  });

  it("builds server names from an unknown domain", () => {
    const guess = guessProvider("ada@Quill-Post.example ");
    expect(guess).toMatchObject({
      id: "custom",
      label: "Custom server",
      domains: [],
      imap: { host: "imap.quill-post.example", port: 993, security: "tls" },
      smtp: { host: "smtp.quill-post.example", port: 465, security: "tls" },
      hint: "We guessed the server names from your domain. Adjust them if needed.",
    });
    expect(guess.helpUrl).toBeUndefined();
  });

  it("falls back to a documentation domain without an @", () => {
    const guess = guessProvider("ada");
    expect(guess.label).toBe("IMAP / SMTP");
    expect(guess.imap.host).toBe("imap.example.com");
    expect(guess.hint).toBe("Use the incoming and outgoing server details from your mail provider.");
  });
});
