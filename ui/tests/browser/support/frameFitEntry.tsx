// Mounts the reader's message frame alone on a blank page, for tests that
// drive it in a real engine: `showLetter` opens a letter, `allowImages` is
// "Load images".
import { createSignal } from "solid-js";
import { render } from "solid-js/web";
import { EmailFrame } from "../../../src/views/reader/EmailFrame";
import readerStyle from "../../../src/styles/reader.css?inline";

// The frame's shell keeps 22px of room on each side, and a border.
const SHELL_SIDES = 46;

const [html, setHtml] = createSignal<string | null>(null);
const [allowRemote, setAllowRemote] = createSignal(false);

function mount(frameWidth: number): void {
  const style = document.createElement("style");
  style.textContent = readerStyle;
  document.head.append(style);
  const root = document.createElement("div");
  root.style.width = `${frameWidth + SHELL_SIDES}px`;
  document.body.append(root);
  render(
    () => <EmailFrame open html={html()} text={null} allowRemote={allowRemote()} onLoadImages={() => setAllowRemote(true)} />,
    root,
  );
}

Object.assign(window, {
  showLetter(letter: string, width = 613) {
    if (!document.querySelector("iframe.email-frame")) mount(width);
    setAllowRemote(false);
    setHtml(letter);
  },
  allowImages: () => setAllowRemote(true),
});
