// Recipient texts as the composer holds them: one mailbox per entry, written so
// that the core reads it back. Entries separate at "," and ";" outside double
// quotes and angle brackets; the core's own split keeps the same rule for ",".
import type { Contact } from "../api/types";

// A display name holding one of these must be a quoted string (RFC 5322 specials,
// less ".", which the core and most mail software accept in a plain name).
const NEEDS_QUOTES = /[()<>[\]:;@\\,"]/;
const CONTROLS = /[\u0000-\u001f\u007f]+/g;

/** "Name <address>", with the name quoted when it needs it; the bare address without a name. */
export function formatContact(contact: Contact): string {
  const name = contact.name.replace(CONTROLS, " ").trim();
  if (!name) return contact.email;
  const written = NEEDS_QUOTES.test(name) ? `"${name.replace(/["\\]/g, (c) => `\\${c}`)}"` : name;
  return `${written} <${contact.email}>`;
}

interface ScanState {
  quoted: boolean;
  depth: number;
}

/** Walks a recipient text, calling `onSeparator` at each "," or ";" that ends an entry. */
function scan(text: string, onSeparator: (at: number) => void = () => undefined): ScanState {
  let quoted = false;
  let depth = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quoted && c === "\\") {
      i++;
    } else if (c === '"') {
      quoted = !quoted;
    } else if (quoted) {
      continue;
    } else if (c === "<") {
      depth++;
    } else if (c === ">") {
      depth = Math.max(0, depth - 1);
    } else if (depth === 0 && (c === "," || c === ";")) {
      onSeparator(i);
    }
  }
  return { quoted, depth };
}

/** The entries of a typed or pasted text, trimmed, empty ones dropped. */
export function splitRecipients(text: string): string[] {
  const pieces: string[] = [];
  let start = 0;
  scan(text, (at) => {
    pieces.push(text.slice(start, at));
    start = at + 1;
  });
  pieces.push(text.slice(start));
  return pieces.map((piece) => piece.trim()).filter(Boolean);
}

/** Whether a "," or ";" typed after this text ends the entry (and is not part of a quoted name). */
export function separatorEndsEntry(textBefore: string): boolean {
  const state = scan(textBefore);
  return !state.quoted && state.depth === 0;
}

export function hasSeparator(text: string): boolean {
  let found = false;
  scan(text, () => (found = true));
  return found;
}

/** The name a pill shows: the display name without its quoting, else the entry as it is. */
export function recipientDisplayName(entry: string): string {
  const text = entry.trim();
  if (!text.endsWith(">")) return entry;
  // The "<" that opens the address is the last one outside a quoted name.
  let open = -1;
  let quoted = false;
  for (let i = 0; i < text.length - 1; i++) {
    const c = text[i];
    if (quoted && c === "\\") i++;
    else if (c === '"') quoted = !quoted;
    else if (!quoted && c === "<") open = i;
  }
  if (open < 0 || quoted) return entry;
  let name = "";
  const written = text.slice(0, open);
  for (let i = 0; i < written.length; i++) {
    const c = written[i];
    if (quoted && c === "\\" && i + 1 < written.length) name += written[++i];
    else if (c === '"') quoted = !quoted;
    else name += c;
  }
  return name.trim() || entry;
}
