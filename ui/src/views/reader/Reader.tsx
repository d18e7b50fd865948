// The right-hand column: the open message with its tool bar, sender and
// recipients, body frame, attachments and reply bar; or the empty state.
// Everything but the body frame is mounted afresh for each message. The frame
// and the scroll area around it stay, hidden while no message is open, so the
// frame can keep its document (see EmailFrame).
import { createEffect, createMemo, createSignal, on, Show, type Component } from "solid-js";
import type { MessageDetail } from "../../api/types";
import { appStore } from "../../store";
import { EmailFrame } from "./EmailFrame";
import { MessageFooter, MessageHeading } from "./messageParts";
import { ReaderEmpty, ReaderSkeleton } from "./readerParts";
import { ReaderToolbar } from "./ReaderToolbar";

/** The scroll area of the open message; `opening` is 0 while none is open. */
const MessageScroll: Component<{ message: MessageDetail; opening: number }> = (props) => {
  let scroller: HTMLDivElement | undefined;
  // Consent to remote images holds for the opening it was given in.
  const [consented, setConsented] = createSignal(0);
  const allowRemote = () => props.opening !== 0 && consented() === props.opening;

  createEffect(
    on(
      () => props.opening,
      (opening) => {
        if (opening && scroller) scroller.scrollTop = 0;
      },
    ),
  );

  return (
    <div class="reader-scroll" hidden={!props.opening} ref={scroller}>
      <article class="reader-inner">
        <Show when={props.opening} keyed>
          {(_opening: number) => <MessageHeading message={props.message} />}
        </Show>
        <div class="reader-body">
          <EmailFrame
            open={props.opening !== 0}
            html={props.message.html}
            text={props.message.text}
            allowRemote={allowRemote()}
            onLoadImages={() => setConsented(props.opening)}
          />
        </div>
        <Show when={props.opening} keyed>
          {(_opening: number) => <MessageFooter message={props.message} />}
        </Show>
      </article>
    </div>
  );
};

export const Reader: Component = () => {
  const openKey = createMemo(() => (appStore.activeMessage ? `${appStore.activeMessage.folder}\u0000${appStore.activeMessage.uid}` : null));
  // Counts the openings, so that reopening the same message starts it over too.
  const count = createMemo<number>((previous) => (openKey() ? previous + 1 : previous), 0);
  const opening = () => (openKey() ? count() : 0);
  // The last message shown, kept while the view is closed or loading the next.
  const shown = createMemo<MessageDetail | null>((previous) => appStore.activeMessage ?? previous, null);

  return (
    <section class="reader" aria-label="Message reader">
      <Show when={!opening()}>
        <Show when={appStore.loadingMessage} fallback={<ReaderEmpty />}>
          <ReaderSkeleton />
        </Show>
      </Show>
      <Show when={opening()} keyed>
        {(_opening: number) => <ReaderToolbar message={shown()!} />}
      </Show>
      <Show when={shown()}>{(message) => <MessageScroll message={message()} opening={opening()} />}</Show>
    </section>
  );
};
