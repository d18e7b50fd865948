// The page's own title bar: the window has no system one. Window buttons reach
// the shell through the window module, loaded on first use (desktop mode only).
import { createSignal, onCleanup, onMount, type Component } from "solid-js";
import Minus from "lucide-solid/icons/minus";
import Square from "lucide-solid/icons/square";
import Copy from "lucide-solid/icons/copy";
import X from "lucide-solid/icons/x";
import ShieldCheck from "lucide-solid/icons/shield-check";
import { withWindow } from "../shell/windowControls";
import { BrandMark } from "./BrandMark";

export const Titlebar: Component = () => {
  const [maximized, setMaximized] = createSignal(false);
  // The window system carries a toggle out later (or not at all) and maximizes by
  // its own means too, so the label follows its reports; the question asked at the
  // start counts only while no report has come since.
  onMount(() => {
    let stop = () => {};
    let gone = false;
    let heard = false;
    onCleanup(() => {
      gone = true;
      stop();
    });
    void withWindow(async (win) => {
      if (gone) return undefined;
      stop = win.onMaximizedChange((state) => {
        heard = true;
        setMaximized(state);
      });
      return win.isMaximized();
    }).then((answer) => {
      if (answer !== undefined && !heard) setMaximized(answer);
    });
  });
  const toggleMaximize = () => withWindow((win) => win.toggleMaximize());

  const onDoubleClick = (event: MouseEvent) => {
    if (event.target instanceof Element && event.target.closest("button")) return;
    void toggleMaximize();
  };

  return (
    <header class="titlebar" data-quibel-drag-region onDblClick={onDoubleClick}>
      <div class="titlebar-brand" data-quibel-drag-region>
        <BrandMark size={25} />
        <span class="wordmark" data-quibel-drag-region>
          quibel
        </span>
      </div>
      <div class="titlebar-center" data-quibel-drag-region>
        <span class="titlebar-private">
          <ShieldCheck size={12} />
          private by default
        </span>
      </div>
      <div class="window-controls">
        <button type="button" class="window-control" aria-label="Minimize" onClick={() => void withWindow((w) => w.minimize())}>
          <Minus size={15} />
        </button>
        <button
          type="button"
          class="window-control"
          aria-label={maximized() ? "Restore" : "Maximize"}
          onClick={() => void toggleMaximize()}
        >
          {maximized() ? <Copy size={13} /> : <Square size={13} />}
        </button>
        <button
          type="button"
          class="window-control window-control-close"
          aria-label="Close"
          onClick={() => void withWindow((w) => w.close())}
        >
          <X size={16} />
        </button>
      </div>
    </header>
  );
};
