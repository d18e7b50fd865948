// The overlays open on the page as one stack, the newest on top: menus,
// popovers, confirm dialogs, the composer, the settings and the wizard. Each
// Escape is handled once, by the top-most layer alone; Tab stays inside a
// layer that holds the focus, and closing a layer gives the focus back.
import { onCleanup, onMount } from "solid-js";

export interface Layer {
  /** What Escape does while this layer is on top. */
  escape: () => void;
  /** The layer's element: Tab cycles in it, and focus that is in it when the layer closes goes back. */
  container?: () => HTMLElement | null | undefined;
  /** False for a menu or popover that lets Tab move on out of it. */
  trap?: boolean;
}

const stack: Layer[] = [];

export function pushLayer(layer: Layer): () => void {
  stack.push(layer);
  return () => {
    const at = stack.indexOf(layer);
    if (at >= 0) stack.splice(at, 1);
  };
}

export const hasOpenLayer = (): boolean => stack.length > 0;

const FOCUSABLE = [
  "a[href]",
  "button:not([disabled])",
  'input:not([disabled]):not([type="hidden"])',
  "select:not([disabled])",
  "textarea:not([disabled])",
  '[contenteditable="true"]',
  '[contenteditable=""]',
  '[tabindex]:not([tabindex="-1"])',
].join(",");

/** The elements Tab can reach inside a container, in document order. */
export function focusableIn(container: HTMLElement): HTMLElement[] {
  return Array.from(container.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(
    (el) => el.getAttribute("tabindex") !== "-1" && !el.closest("[hidden], [inert]") && (el.checkVisibility?.() ?? true),
  );
}

function cycleFocus(event: KeyboardEvent, container: HTMLElement): boolean {
  const items = focusableIn(container);
  const active = document.activeElement;
  const first = items[0];
  const last = items[items.length - 1];
  let next: HTMLElement | undefined;
  if (!first) next = container;
  else if (!active || !container.contains(active)) next = event.shiftKey ? last : first;
  else if (event.shiftKey && active === first) next = last;
  else if (!event.shiftKey && active === last) next = first;
  if (!next) return false;
  event.preventDefault();
  next.focus();
  return true;
}

/**
 * The page's first look at each key-down (the root listens in the capture
 * phase): true when the top-most layer took the key, which then goes no further.
 */
export function handleLayerKey(event: KeyboardEvent): boolean {
  const top = stack[stack.length - 1];
  if (!top || event.isComposing) return false;
  if (event.key === "Escape") {
    event.preventDefault();
    event.stopPropagation();
    top.escape();
    return true;
  }
  const container = top.container?.();
  if (event.key === "Tab" && container && top.trap !== false) return cycleFocus(event, container);
  return false;
}

export interface LayerOptions extends Layer {
  /** Where the focus goes on opening: an element, the container's first focusable one ("first"), or nowhere ("none"). */
  focus?: "first" | "none" | (() => HTMLElement | null | undefined);
}

/**
 * Opens a layer for the life of the calling component: moves the focus in,
 * and on closing gives it back to where it was, unless the user has put it
 * somewhere else in the meantime.
 */
export function useLayer(options: LayerOptions): void {
  let opener: Element | null = null;
  let remove: (() => void) | undefined;
  onMount(() => {
    opener = document.activeElement;
    remove = pushLayer(options);
    const focus = options.focus ?? "first";
    if (focus === "none") return;
    const container = options.container?.();
    const target = typeof focus === "function" ? focus() : container ? (focusableIn(container)[0] ?? container) : null;
    target?.focus();
  });
  onCleanup(() => {
    remove?.();
    const container = options.container?.();
    const active = document.activeElement;
    const focusLeftWithLayer = !active || active === document.body || (container != null && container.contains(active));
    if (focusLeftWithLayer && opener instanceof HTMLElement && opener.isConnected) opener.focus();
  });
}
