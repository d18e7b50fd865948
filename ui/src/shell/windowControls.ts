// Loads the window module once, on demand; preview mode never loads it.
import { isDesktop } from "../api/bridge";
import type { AppWindow } from "./window";

let loading: Promise<AppWindow> | null = null;

export function currentWindow(): Promise<AppWindow> | null {
  if (!isDesktop) return null;
  loading ??= import("./window").then((module) => module.getCurrentWindow());
  return loading;
}

/** Runs a window operation; failures are silent, as the window is the shell's business. */
export async function withWindow<T>(operation: (win: AppWindow) => Promise<T>): Promise<T | undefined> {
  const pending = currentWindow();
  if (!pending) return undefined;
  try {
    return await operation(await pending);
  } catch {
    return undefined;
  }
}
