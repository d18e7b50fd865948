// The composer's rules without the view: recipient lists, the attachment limit,
// reading files, links, whether a draft changed and the ComposeDraft it sends.
import type { ComposeDraft, OutgoingAttachment } from "../../api/types";
import { htmlToText } from "../../lib/format";
import { splitRecipients } from "../../lib/recipients";
import type { ComposerMode, ComposerState } from "../../store/state";

export const maxAttachmentBytes = 41_943_040;
export const EMPTY_BODY = "<p><br></p>";

export const composerTitle = (mode: ComposerMode): string =>
  mode === "reply" ? "Reply" : mode === "replyAll" ? "Reply all" : mode === "forward" ? "Forward" : "New message";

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
