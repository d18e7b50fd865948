// Where the focus goes when the element holding it is removed, hidden or
// disabled: the engine drops it on the page's body, where a screen reader
// falls silent and Tab starts again from the top.

/** Whether the focus has fallen to nowhere (or still sits on `holder`, which may be disabled now). */
export function focusLost(holder?: Element | null): boolean {
  const current = document.activeElement;
  return !current || current === document.body || current === document.documentElement || (!!holder && current === holder);
}

/** Puts the focus on `element` when it has fallen to nowhere; leaves a focus the user moved alone. */
export function refocusIfLost(element: HTMLElement | null | undefined, holder?: Element | null): void {
  if (!element?.isConnected || !focusLost(holder)) return;
  element.focus();
}
