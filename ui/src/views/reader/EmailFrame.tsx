// The message body in a sandboxed frame without scripts. The reader reaches
// into the frame (same origin, no script of its own) to size it to its content.
// Listeners that the page adds inside such a frame never run in WebKitGTK, so
// sizing rests on a size observer, which does, and a link click becomes a
// navigation of the frame that the desktop shell turns into an outside open.
// Engines that do run the page's listeners there (a browser showing the
// preview) open the link from here instead, before the frame can navigate.
import { createEffect, createMemo, onCleanup, Show, type Component } from "solid-js";
import ImageOff from "lucide-solid/icons/image-off";
import { openExternal } from "../../api/backend";
import { appStore } from "../../store";
import { buildEmailDocument } from "./emailDocument";
import { loadDeferredSources } from "./remoteSources";

const MIN_HEIGHT = 80;
const MAX_HEIGHT = 24_000;
const START_HEIGHT = 120;

export interface EmailFrameProps {
  html: string | null;
  text: string | null;
  allowRemote: boolean;
  onLoadImages: () => void;
}

export const EmailFrame: Component<EmailFrameProps> = (props) => {
  let frame: HTMLIFrameElement | undefined;
  const built = createMemo(() => buildEmailDocument(props.html, props.text, props.allowRemote, appStore.settings.accent));

  let lastHeight = 0;
  let pendingFrame: number | null = null;
  let detach: (() => void) | null = null;
  const timers = new Set<ReturnType<typeof setTimeout>>();
  const later = (ms: number, run: () => void) => {
    const id = setTimeout(() => {
      timers.delete(id);
      run();
    }, ms);
    timers.add(id);
  };

  function attach() {
    detach?.();
    detach = null;
    const doc = frame?.contentDocument;
    if (!frame || !doc || !doc.documentElement) return;
    loadDeferredSources(doc);
    const target = frame;
    const measure = () => {
      pendingFrame = null;
      const body = doc.body;
      const content = Math.max(doc.documentElement.scrollHeight, body ? body.scrollHeight : 0) + 2;
      const height = Math.min(MAX_HEIGHT, Math.max(MIN_HEIGHT, content));
      if (Math.abs(height - lastHeight) >= 2) {
        lastHeight = height;
        target.style.height = `${height}px`;
      }
    };
    const schedule = () => {
      if (pendingFrame == null) pendingFrame = requestAnimationFrame(measure);
    };
    const onClick = (event: MouseEvent) => {
      // The target lives in the frame's realm, so no instanceof against the page's Element.
      const target = event.target as Element | null;
      const link = typeof target?.closest === "function" ? target.closest("a[href], area[href]") : null;
      if (!link) return;
      event.preventDefault();
      // The second click of a double click is the same activation.
      if (event.detail > 1) return;
      void openExternal(link.getAttribute("href") ?? "");
    };
    doc.addEventListener("click", onClick);
    // An image that finishes loading grows the body, which the observer sees.
    const observer = typeof ResizeObserver === "function" && doc.body ? new ResizeObserver(schedule) : null;
    if (observer && doc.body) observer.observe(doc.body);
    schedule();
    later(120, schedule);
    later(600, schedule);
    detach = () => {
      doc.removeEventListener("click", onClick);
      if (pendingFrame != null) cancelAnimationFrame(pendingFrame);
      pendingFrame = null;
      observer?.disconnect();
    };
  }

  createEffect(() => {
    const markup = built().document;
    if (!frame) return;
    frame.srcdoc = markup;
    lastHeight = START_HEIGHT;
    frame.style.height = `${START_HEIGHT}px`;
    later(30, attach);
    later(250, attach);
  });

  onCleanup(() => {
    detach?.();
    for (const id of timers) clearTimeout(id);
    timers.clear();
  });

  return (
    <div class="email-body-wrap">
      <Show when={!props.allowRemote && built().blocked > 0}>
        <div class="remote-images-bar">
          <ImageOff size={14.5} />
          <span>
            {built().blocked} remote {built().blocked === 1 ? "image" : "images"} blocked for privacy
          </span>
          <button type="button" onClick={() => props.onLoadImages()}>
            Load images
          </button>
        </div>
      </Show>
      <div class="email-frame-shell">
        <iframe
          ref={frame}
          class="email-frame"
          title="Message content"
          sandbox="allow-same-origin"
          onLoad={attach}
        />
      </div>
    </div>
  );
};
