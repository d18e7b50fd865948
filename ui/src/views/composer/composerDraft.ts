// The composer's rules without the view: the start values of each mode (quote,
// forward header, signature), recipient lists, the attachment limit, reading
// files, links, whether a draft changed and the ComposeDraft it sends.
import type { Account, ComposeDraft, Contact, MessageDetail, OutgoingAttachment } from "../../api/types";
import { escapeHtml, htmlToText, senderName } from "../../lib/format";
import { formatContact, splitRecipients } from "../../lib/recipients";
import type { ComposerMode, ComposerState } from "../../store/state";

export const maxAttachmentBytes = 41_943_040;
export const EMPTY_BODY = "<p><br></p>";

export const composerTitle = (mode: ComposerMode): string =>
  mode === "reply" ? "Reply" : mode === "replyAll" ? "Reply all" : mode === "forward" ? "Forward" : "New message";

export function signatureHtml(account: Pick<Account, "signature">): string {
  if (!account.signature.trim()) return "";
  const lines = account.signature.split("\n").map(escapeHtml).join("<br>");
  return `${EMPTY_BODY}<p style="color:#817a80;font-size:12.5px;line-height:1.6;letter-spacing:.005em">${lines}</p>`;
}

function quoteBlock(source: MessageDetail, dateText: string): string {
  // Mail text ends its lines with CR LF; a line left with only its CR (or only
  // blanks) would be an empty div, drawn with no height, and the blank line
  // between two paragraphs would vanish.
  const lines = (source.text || source.preview || "").split(/\r\n|\r|\n/);
  const quoted = lines.map((line) => `<div>${line.trim() ? escapeHtml(line) : "<br>"}</div>`).join("");
  return (
    EMPTY_BODY +
    `<p style="color:#8b8388;font-size:12px;line-height:1.6;padding-top:14px;border-top:1px solid #e7e1dc">` +
    `On ${escapeHtml(dateText)}, ${escapeHtml(senderName(source))} wrote:</p>` +
    `<blockquote style="margin:0;padding-left:16px;border-left:2px solid #e3ddd8;color:#6f676c;font-size:13px;line-height:1.65">` +
    `${quoted}</blockquote>`
  );
}

/** The composer's start values for a mode; null when a reply has nothing to answer. */
export function buildComposerDraft(
  account: Account,
  mode: ComposerMode,
  source: MessageDetail | null,
): ComposerState | null {
  const sig = signatureHtml(account);
  if (mode === "new") {
    return {
      mode,
      accountId: account.id,
      source: null,
      initial: { to: [], cc: [], subject: "", html: EMPTY_BODY + sig, inReplyTo: null, references: [] },
    };
  }
  if (!source) return null;
  const dateText = new Date(source.date).toLocaleString(undefined, { dateStyle: "medium", timeStyle: "short" });
  const quote = quoteBlock(source, dateText);
  if (mode === "forward") {
    const subject = /^fwd:/i.test(source.subject) ? source.subject : `Fwd: ${source.subject}`;
    const header =
      `<p style="color:#8b8388;font-size:12px">---------- Forwarded message ----------<br>` +
      `From: ${escapeHtml(senderName(source))} &lt;${escapeHtml(source.fromEmail)}&gt;<br>` +
      `Date: ${escapeHtml(dateText)}<br>Subject: ${escapeHtml(source.subject)}</p>`;
    return {
      mode,
      accountId: account.id,
      source,
      initial: { to: [], cc: [], subject, html: EMPTY_BODY + header + quote + sig, inReplyTo: null, references: [] },
    };
  }
  const answered: Contact = source.replyTo[0] ?? { name: source.fromName, email: source.fromEmail };
  const seen = new Set([answered.email.toLowerCase(), account.email.toLowerCase()]);
  const cc: string[] = [];
  if (mode === "replyAll") {
    for (const contact of [...source.to, ...source.cc]) {
      const address = contact.email.toLowerCase();
      if (!contact.email || seen.has(address)) continue;
      seen.add(address);
      cc.push(formatContact(contact));
    }
  }
  const references = [...source.references];
  if (source.messageId && !references.includes(source.messageId)) references.push(source.messageId);
  const subject = /^re:/i.test(source.subject) ? source.subject : `Re: ${source.subject}`;
  return {
    mode,
    accountId: account.id,
    source,
    initial: {
      to: [formatContact(answered)],
      cc,
      subject,
      html: EMPTY_BODY + quote + sig,
      inReplyTo: source.messageId ?? null,
      references,
    },
  };
}

/** The list after committing a typed text, or null when the text holds no entry. */
export function commitRecipients(list: readonly string[], text: string): string[] | null {
  const pieces = splitRecipients(text);
  if (!pieces.length) return null;
  const next = [...list];
  const seen = new Set(next.map((entry) => entry.toLowerCase()));
  for (const piece of pieces) {
    if (seen.has(piece.toLowerCase())) continue;
    seen.add(piece.toLowerCase());
    next.push(piece);
  }
  return next;
}

/** Decoded size of a Base64 text: three bytes per four characters, less the padding. */
export function decodedSize(data: string): number {
  const padding = data.endsWith("==") ? 2 : data.endsWith("=") ? 1 : 0;
  return Math.max(0, Math.floor((data.length * 3) / 4) - padding);
}

export const attachedBytes = (attachments: readonly OutgoingAttachment[]): number =>
  attachments.reduce((sum, a) => sum + decodedSize(a.data), 0);

export function fitsAttachmentLimit(attachments: readonly OutgoingAttachment[], files: ArrayLike<{ size: number }>): boolean {
  let total = attachedBytes(attachments);
  for (let i = 0; i < files.length; i++) total += files[i].size;
  return total <= maxAttachmentBytes;
}

export function readFileAsAttachment(file: File): Promise<OutgoingAttachment> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    const fail = () => reject(new Error(`Could not read “${file.name}”.`));
    reader.onerror = fail;
    reader.onabort = fail;
    reader.onload = () => {
      const url = typeof reader.result === "string" ? reader.result : "";
      const comma = url.indexOf(",");
      resolve({
        name: file.name,
        mime: file.type || "application/octet-stream",
        data: comma < 0 ? url : url.slice(comma + 1),
      });
    };
    try {
      reader.readAsDataURL(file);
    } catch {
      fail();
    }
  });
}

export function linkTarget(text: string): string | null {
  const trimmed = text.trim();
  if (!trimmed) return null;
  return /^https?:\/\//i.test(trimmed) ? trimmed : `https://${trimmed}`;
}

export interface ComposerFields {
  to: string[];
  cc: string[];
  bcc: string[];
  subject: string;
  html: string;
  attachments: OutgoingAttachment[];
}

/**
 * Whether closing would lose something. `initial.html` here is the editor's HTML as the
 * browser wrote it back once filled, not the text it was filled with: the
 * browser normalises quotes, line ends and blanks on the way in.
 */
export function isDraftDirty(initial: ComposerState["initial"] | null | undefined, fields: ComposerFields): boolean {
  if (!initial) return false;
  const start = [...initial.to, ...initial.cc].join("\u0000");
  const now = [...fields.to, ...fields.cc, ...fields.bcc].join("\u0000");
  return start !== now || fields.subject !== initial.subject || fields.attachments.length > 0 || fields.html !== initial.html;
}

export function buildDraft(
  initial: ComposerState["initial"] | null | undefined,
  fields: ComposerFields,
  renderedText: string,
): ComposeDraft {
  const text = renderedText.trim();
  return {
    to: [...fields.to],
    cc: [...fields.cc],
    bcc: [...fields.bcc],
    subject: fields.subject.trim(),
    text: text || htmlToText(fields.html),
    html: fields.html,
    attachments: fields.attachments.map((a) => ({ ...a })),
    inReplyTo: initial?.inReplyTo ?? null,
    references: [...(initial?.references ?? [])],
  };
}
