// The shell's bridge: present only when the page runs inside the desktop window.
// Rejections always reach callers as one plain string.

export type Invoke = (name: string, args: Record<string, unknown>) => Promise<unknown>;

interface ShellBridge {
  invoke: Invoke;
}

declare global {
  interface Window {
    __QUIBEL__?: ShellBridge;
  }
}

/** Fixed at load: the mode never changes while the page lives. */
export const isDesktop: boolean = typeof window !== "undefined" && window.__QUIBEL__ != null;

/** A rejection of the bridge as text; the web view may wrap the shell's string in an Error. */
export function rejectionText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  if (reason && typeof reason === "object" && typeof (reason as { message?: unknown }).message === "string") {
    return (reason as { message: string }).message;
  }
  return String(reason);
}

/** Calls the shell by name; only usable in desktop mode. */
export const invoke: Invoke = async (name, args) => {
  const bridge = typeof window !== "undefined" ? window.__QUIBEL__ : undefined;
  if (!bridge) throw "The desktop shell is not available.";
  try {
    return await bridge.invoke(name, args);
  } catch (reason) {
    throw rejectionText(reason);
  }
};
