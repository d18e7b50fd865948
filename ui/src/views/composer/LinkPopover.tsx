// The composer's small "Add link" field. Opened as a layer above the composer:
// it takes the focus, and Escape closes it alone.
import type { Component } from "solid-js";
import Link from "lucide-solid/icons/link";
import { useLayer } from "../layers";

export const LinkPopover: Component<{
  text: string;
  onText: (text: string) => void;
  onApply: () => void;
  onClose: () => void;
}> = (props) => {
  let popover: HTMLDivElement | undefined;
  let input: HTMLInputElement | undefined;
  useLayer({ escape: () => props.onClose(), container: () => popover, trap: false, focus: () => input });
  return (
    <div ref={popover} class="link-popover">
      <Link size={14} />
      <input
        ref={input}
        type="url"
        aria-label="Link address"
        placeholder="Paste a link"
        value={props.text}
        onInput={(e) => props.onText(e.currentTarget.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            props.onApply();
          }
        }}
      />
      <button type="button" class="tiny-solid-button" onClick={() => props.onApply()}>
        Add
      </button>
    </div>
  );
};
