// The shell's window services for the title bar, loaded on first use.
import { invoke } from "../api/bridge";

/** The shell's event for each change of the maximized state, as the window system reports it. */
export const windowStateEvent = "quibel:window-state";

export interface AppWindow {
  label: string;
  isMaximized(): Promise<boolean>;
  minimize(): Promise<void>;
  maximize(): Promise<void>;
  unmaximize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  close(): Promise<void>;
  startDragging(): Promise<void>;
  /** What a restart of the page would lose, for the note after one. */
  setUnsaved(unsaved: boolean): Promise<void>;
  /** Calls `listener` at each change of the maximized state; returns the way to stop. */
  onMaximizedChange(listener: (maximized: boolean) => void): () => void;
}

export function getCurrentWindow(label = "main"): AppWindow {
  const call = (op: string) => invoke(`plugin:window|${op}`, { label });
  return {
    label,
    isMaximized: async () => (await call("is_maximized")) === true,
    minimize: async () => void (await call("minimize")),
    maximize: async () => void (await call("maximize")),
    unmaximize: async () => void (await call("unmaximize")),
    toggleMaximize: async () => void (await call("toggle_maximize")),
    close: async () => void (await call("close")),
    startDragging: async () => void (await call("start_dragging")),
    setUnsaved: async (unsaved) => void (await invoke("plugin:window|set_unsaved", { label, unsaved })),
    onMaximizedChange: (listener) => {
      const heard = (event: Event) => {
        const detail = (event as CustomEvent<{ maximized?: unknown }>).detail;
        if (typeof detail?.maximized === "boolean") listener(detail.maximized);
      };
      window.addEventListener(windowStateEvent, heard);
      return () => window.removeEventListener(windowStateEvent, heard);
    },
  };
}
