// Keys pressed inside the letter's frame. The frame runs no scripts, so the
// window's key listener never hears them; the desktop shell tells the page of
// each shortcut key it sees, and those count only while the focus is inside
// the frame, where the page's own listener is deaf (elsewhere it already acted).
import type { ShortcutKey } from "./shortcuts";

/** The shell's event for a shortcut key, with the key-down fields in `detail`. */
export const pageKeyEvent = "quibel:page-key";

/** The focused element inside the letter's frame; null while the focus is elsewhere. */
export function focusInLetter(doc: Document = document): Element | null {
  const frame = doc.activeElement;
  if (!(frame instanceof HTMLIFrameElement) || !frame.classList.contains("email-frame")) return null;
  return frame.contentDocument?.activeElement ?? frame;
}

function keyOf(event: Event): Omit<ShortcutKey, "target" | "preventDefault"> | null {
  const detail = (event as CustomEvent<Record<string, unknown>>).detail;
  if (!detail || typeof detail.key !== "string") return null;
  const flag = (name: string) => detail[name] === true;
  return { key: detail.key, ctrlKey: flag("ctrlKey"), metaKey: flag("metaKey"), altKey: flag("altKey"), shiftKey: flag("shiftKey") };
}

/** Hands each key of the letter to `onKey` as a key-down from the focused element there; returns the way to stop. */
export function listenForLetterKeys(onKey: (event: ShortcutKey) => void, win: Window = window): () => void {
  const heard = (event: Event) => {
    const key = keyOf(event);
    const target = key && focusInLetter(win.document);
    // The key has already reached the frame: there is no default left to prevent.
    if (key && target) onKey({ ...key, target, preventDefault: () => undefined });
  };
  win.addEventListener(pageKeyEvent, heard);
  return () => win.removeEventListener(pageKeyEvent, heard);
}
