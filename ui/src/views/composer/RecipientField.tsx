// A line of recipient pills with an input after them; Enter, and "," or ";"
// outside a quoted name or an address in brackets, commit what was typed.
import { For, type Component } from "solid-js";
import X from "lucide-solid/icons/x";
import { hasSeparator, recipientDisplayName, separatorEndsEntry } from "../../lib/recipients";
import { commitRecipients } from "./composerDraft";

export interface RecipientFieldProps {
  label: string;
  values: string[];
  placeholder: string;
  autoFocus?: boolean;
  onChange: (values: string[]) => void;
  ref?: (input: HTMLInputElement) => void;
}

export const RecipientField: Component<RecipientFieldProps> = (props) => {
  let input!: HTMLInputElement;

  const commit = (text: string): boolean => {
    const next = commitRecipients(props.values, text);
    if (!next) return false;
    props.onChange(next);
    input.value = "";
    return true;
  };

  const remove = (index: number) => {
    props.onChange(props.values.filter((_, at) => at !== index));
    input.focus();
  };

  function onKeyDown(event: KeyboardEvent) {
    if (event.key === "," || event.key === ";") {
      // Inside "Doe, Jane" the comma is part of the name and is typed as usual.
      if (!separatorEndsEntry(input.value.slice(0, input.selectionStart ?? input.value.length))) return;
      event.preventDefault();
      commit(input.value);
    } else if (event.key === "Enter") {
      // Ctrl/Cmd+Enter still reaches the composer, which sends after this commit.
      if (!(event.ctrlKey || event.metaKey)) event.preventDefault();
      commit(input.value);
    } else if (event.key === "Backspace" && input.value === "" && props.values.length) {
      event.preventDefault();
      props.onChange(props.values.slice(0, -1));
    }
  }

  function onPaste(event: ClipboardEvent) {
    const text = event.clipboardData?.getData("text") ?? "";
    if (!hasSeparator(text)) return;
    event.preventDefault();
    commit(text);
    input.value = "";
  }

  return (
    <div class="recipient-field" onClick={() => input.focus()}>
      <span class="recipient-field-label">{props.label}</span>
      <div class="recipient-field-content">
        <For each={props.values}>
          {(entry, index) => {
            const name = () => recipientDisplayName(entry);
            return (
              <span class="recipient-pill" title={entry}>
                <span>{name()}</span>
                <button
                  type="button"
                  aria-label={`Remove ${name()}`}
                  onMouseDown={(e) => e.preventDefault()}
                  onClick={(e) => {
                    e.stopPropagation();
                    remove(index());
                  }}
                >
                  <X size={11} />
                </button>
              </span>
            );
          }}
        </For>
        <input
          ref={(el) => {
            input = el;
            props.ref?.(el);
          }}
          type="text"
          aria-label={props.label}
          autocomplete="off"
          spellcheck={false}
          placeholder={props.values.length ? "" : props.placeholder}
          autofocus={props.autoFocus}
          onKeyDown={onKeyDown}
          onPaste={onPaste}
          onBlur={() => commit(input.value)}
        />
      </div>
    </div>
  );
};
