// The message body in a sandboxed frame without scripts. The reader reaches
// into the frame (same origin, no script of its own) to fit it to its content
// (frameFit.ts).
// That reach gives the frame's document a script realm of its own in the
// engine, so the frame keeps its document from message to message and only
// takes in each new body; a fresh document, and realm, comes only with a new
// policy (after "Load images" and on the next message after that).
// Listeners that the page adds inside such a frame never run in WebKitGTK, so
// sizing rests on a size observer, which does, and a link click becomes a
// navigation of the frame that the desktop shell turns into an outside open.
// Engines that do run the page's listeners there (a browser showing the
// preview) open the link from here instead, before the frame can navigate.
import { createEffect, createMemo, onCleanup, Show, type Component } from "solid-js";
import ImageOff from "lucide-solid/icons/image-off";
import { openExternal } from "../../api/backend";
import { appStore } from "../../store";
import { buildEmailDocument, type EmailDocument } from "./emailDocument";
import { LetterFit } from "./frameFit";
import { loadDeferredSources } from "./remoteSources";

const START_HEIGHT = 120;

export interface EmailFrameProps {
  /** False while the reader shows no message: the kept document is emptied. */
  open: boolean;
  html: string | null;
  text: string | null;
  allowRemote: boolean;
  onLoadImages: () => void;
}

export const EmailFrame: Component<EmailFrameProps> = (props) => {
  let frame: HTMLIFrameElement | undefined;
  const built = createMemo(() => buildEmailDocument(props.html, props.text, props.allowRemote, appStore.settings.accent));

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

  // The frame's document once our markup has loaded in it, with that markup's policy and style.
  let kept: { doc: Document; policy: string; style: string } | null = null;
  let requested = { policy: "", style: "" };

  function loaded() {
    const doc = frame?.contentDocument;
    // The frame's first document (about:blank) loads too; it is not ours.
    kept = doc && doc.URL === "about:srcdoc" ? { doc, ...requested } : null;
    if (kept) attach(kept.doc);
  }

  function attach(doc: Document) {
    detach?.();
    detach = null;
    if (!frame || !doc.documentElement) return;
    loadDeferredSources(doc);
    const fit = new LetterFit(frame, doc);
    const measure = () => {
      pendingFrame = null;
      if (frame?.contentDocument === doc) fit.fit();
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
    // An image that finishes loading grows the body, which the observer sees; a
    // body held at its window's height does not grow, but what it holds does.
    const observer = typeof ResizeObserver === "function" && doc.body ? new ResizeObserver(schedule) : null;
    if (observer && doc.body) {
      for (const element of [doc.documentElement, doc.body, ...Array.from(doc.body.children)]) observer.observe(element);
    }
    schedule();
    later(120, schedule);
    later(600, schedule);
    detach = () => {
      doc.removeEventListener("click", onClick);
      if (pendingFrame != null) cancelAnimationFrame(pendingFrame);
      pendingFrame = null;
      for (const id of timers) clearTimeout(id);
      timers.clear();
      observer?.disconnect();
    };
  }

  /** Puts a message into the kept document; false when it needs a document of its own. */
  function takeIn(next: EmailDocument): boolean {
    if (!kept || kept.policy !== next.policy || frame?.contentDocument !== kept.doc) return false;
    const { doc } = kept;
    const style = doc.head?.querySelector("style");
    if (!style || !doc.body) return false;
    // The style holds the typeface; parsed again only when it changed (a new accent).
    if (kept.style !== next.style) {
      style.textContent = next.style;
      kept.style = next.style;
    }
    doc.body.innerHTML = next.body;
    doc.scrollingElement?.scrollTo(0, 0);
    attach(doc);
    return true;
  }

  createEffect(() => {
    const next = built();
    const open = props.open;
    if (!frame) return;
    frame.style.height = `${START_HEIGHT}px`;
    if (!open) {
      // Nothing of a closed message stays behind in the kept document.
      if (kept?.doc.body) kept.doc.body.replaceChildren();
      return;
    }
    if (takeIn(next)) return;
    detach?.();
    detach = null;
    kept = null;
    requested = { policy: next.policy, style: next.style };
    frame.srcdoc = next.document;
  });

  onCleanup(() => detach?.());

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
          onLoad={loaded}
        />
      </div>
    </div>
  );
};
