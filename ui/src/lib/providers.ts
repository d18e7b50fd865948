// Ready-made server settings of common mail providers, and a guess for any
// other address domain.
import type { MailServer } from "../api/types";

export interface ProviderPreset {
  id: string;
  label: string;
  domains: string[];
  imap: MailServer;
  smtp: MailServer;
  hint: string;
  helpUrl?: string;
}

const tls = (host: string, port: number): MailServer => ({ host, port, security: "tls" });
const starttls = (host: string, port: number): MailServer => ({ host, port, security: "starttls" });

export const providerPresets: readonly ProviderPreset[] = [
  {
    id: "gmail",
    label: "Gmail",
    domains: ["gmail.com", "googlemail.com"],
    imap: tls("imap.gmail.com", 993),
    smtp: tls("smtp.gmail.com", 465),
    hint: "Gmail needs an app password when 2-step verification is on.",
    helpUrl: "https://support.google.com/mail/answer/7126229",
  },
  {
    id: "outlook",
    label: "Outlook",
    domains: ["outlook.com", "hotmail.com", "live.com", "msn.com", "windowslive.com"],
    imap: tls("outlook.office365.com", 993),
    smtp: starttls("smtp.office365.com", 587),
    hint: "Microsoft now prefers OAuth for Outlook. Password sign-in may be rejected.",
    helpUrl: "https://support.microsoft.com/office/pop-imap-and-smtp-settings-8361e398-8af4-4e97-b147-6c6c4ac95353",
  },
  {
    id: "icloud",
    label: "iCloud",
    domains: ["icloud.com", "me.com", "mac.com"],
    imap: tls("imap.mail.me.com", 993),
    smtp: starttls("smtp.mail.me.com", 587),
    hint: "Use an Apple app-specific password, not your Apple ID password.",
    helpUrl: "https://support.apple.com/en-us/102525",
  },
  {
    id: "yahoo",
    label: "Yahoo",
    domains: ["yahoo.com", "ymail.com", "rocketmail.com"],
    imap: tls("imap.mail.yahoo.com", 993),
    smtp: tls("smtp.mail.yahoo.com", 465),
    hint: "Yahoo requires an app password.",
    helpUrl: "https://help.yahoo.com/kb/SLN4075.html",
  },
  {
    id: "fastmail",
    label: "Fastmail",
    domains: ["fastmail.com", "fastmail.fm"],
    imap: tls("imap.fastmail.com", 993),
    smtp: tls("smtp.fastmail.com", 465),
    hint: "Use a Fastmail app password created for Quibel.",
    helpUrl: "https://www.fastmail.help/hc/en-us/articles/1500000278342",
  },
  {
    id: "proton",
    label: "Proton Mail",
    domains: ["proton.me", "protonmail.com"],
    imap: tls("127.0.0.1", 993),
    smtp: starttls("127.0.0.1", 587),
    hint: "Proton requires Proton Mail Bridge to expose IMAP and SMTP.",
    helpUrl: "https://proton.me/mail/bridge",
  },
  {
    id: "zoho",
    label: "Zoho",
    domains: ["zoho.com", "zohomail.com"],
    imap: tls("imap.zoho.com", 993),
    smtp: tls("smtp.zoho.com", 465),
    hint: "Zoho may require an app-specific password.",
    helpUrl: "https://www.zoho.com/mail/help/imap-access.html",
  },
  {
    id: "gmx",
    label: "GMX",
    domains: ["gmx.com", "gmx.net", "gmx.de"],
    imap: tls("imap.gmx.com", 993),
    smtp: tls("mail.gmx.com", 465),
    hint: "GMX may require enabling IMAP/POP access first.",
    helpUrl: "https://support.gmx.com/pop-imap/imap/index.html",
  },
];

/** Domain reserved for documentation, for the hosts of an address without one. */
const EXAMPLE_DOMAIN = "example.com";

export function addressDomain(address: string): string {
  const at = address.indexOf("@");
  if (at < 0) return "";
  return address.slice(at + 1).split("@")[0].trim().toLowerCase();
}

export function guessProvider(address: string): ProviderPreset {
  const domain = addressDomain(address);
  const preset = domain ? providerPresets.find((p) => p.domains.includes(domain)) : undefined;
  if (preset) return preset;
  const hostDomain = domain || EXAMPLE_DOMAIN;
  return {
    id: "custom",
    label: domain ? "Custom server" : "IMAP / SMTP",
    domains: [],
    imap: tls(`imap.${hostDomain}`, 993),
    smtp: tls(`smtp.${hostDomain}`, 465),
    hint: domain
      ? "We guessed the server names from your domain. Adjust them if needed."
      : "Use the incoming and outgoing server details from your mail provider.",
  };
}
