// The floating window for a new message, a reply or a forward. It keeps its
// working state itself and hands the finished draft to the store's sendDraft.
import { createSignal, createUniqueId, For, onMount, Show, untrack, type Component } from "solid-js";
import { Portal } from "solid-js/web";
import Minus from "lucide-solid/icons/minus";
import ChevronUp from "lucide-solid/icons/chevron-up";
import X from "lucide-solid/icons/x";
import Paperclip from "lucide-solid/icons/paperclip";
import Trash from "lucide-solid/icons/trash";
import Send from "lucide-solid/icons/send";
import LoaderCircle from "lucide-solid/icons/loader-circle";
import CircleAlert from "lucide-solid/icons/circle-exclamation-point";
import Bold from "lucide-solid/icons/bold";
import Italic from "lucide-solid/icons/italic";
import Underline from "lucide-solid/icons/underline";
import List from "lucide-solid/icons/list";
import ListOrdered from "lucide-solid/icons/list-ordered";
import Link from "lucide-solid/icons/link";
import type { OutgoingAttachment } from "../../api/types";
import type { ComposerState } from "../../store/state";
import { appActions, appStore } from "../../store";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { describeError } from "../../lib/errors";
import { formatSize, modifierKeyLabel } from "../../lib/format";
import { Avatar } from "../Avatar";
import { useLayer } from "../layers";
import { LinkPopover } from "./LinkPopover";
import { RecipientField } from "./RecipientField";
import {
  buildDraft,
  composerTitle,
  decodedSize,
  EMPTY_BODY,
  fitsAttachmentLimit,
  isDraftDirty,
  linkTarget,
  readFileAsAttachment,
  type ComposerFields,
} from "./composerDraft";
import { recipientDisplayName } from "../../lib/recipients";

const TOOLS = [
  { command: "bold", label: "Bold", icon: Bold },
  { command: "italic", label: "Italic", icon: Italic },
  { command: "underline", label: "Underline", icon: Underline },
  null,
  { command: "insertUnorderedList", label: "Bulleted list", icon: List },
  { command: "insertOrderedList", label: "Numbered list", icon: ListOrdered },
] as const;

const ComposerWindow: Component<{ state: ComposerState }> = (props) => {
  const state = untrack(() => props.state);
  const initial = state.initial;
  const [to, setTo] = createSignal<string[]>([...initial.to]);
  const [cc, setCc] = createSignal<string[]>([...initial.cc]);
  const [bcc, setBcc] = createSignal<string[]>([]);
  const [subject, setSubject] = createSignal(initial.subject);
  const [showCc, setShowCc] = createSignal(initial.cc.length > 0);
  const [showBcc, setShowBcc] = createSignal(false);
  const [attachments, setAttachments] = createSignal<OutgoingAttachment[]>([]);
  const [sending, setSending] = createSignal(false);
  const [error, setError] = createSignal<string | null>(null);
  const [collapsed, setCollapsed] = createSignal(false);
  const [confirmDiscard, setConfirmDiscard] = createSignal(false);
  const [linkOpen, setLinkOpen] = createSignal(false);
  const [linkText, setLinkText] = createSignal("");
  const [dragging, setDragging] = createSignal(false);
  let savedSelection: Range | null = null;
  // The editor's last selection, for "Add link" reached with Tab after the focus left the editor.
  let editorSelection: Range | null = null;
  // The editor's HTML as the browser wrote it back once filled: what "untouched" means.
  let startHtml = "";
  let section: HTMLElement | undefined;
  let editor: HTMLDivElement | undefined;
  let toInput: HTMLInputElement | undefined;
  let ccInput: HTMLInputElement | undefined;
  let bccInput: HTMLInputElement | undefined;
  let fileInput: HTMLInputElement | undefined;
  // The pressed Cc or Bcc button goes away with its click: the focus moves on into the field it showed.
  const reveal = (show: (value: boolean) => void, input: () => HTMLInputElement | undefined) => () => {
    show(true);
    input()?.focus();
  };
  const titleId = createUniqueId();

  const account = () => appStore.accounts.find((a) => a.id === state.accountId);
  const title = composerTitle(state.mode);
  const fields = (): ComposerFields => ({
    to: to(),
    cc: cc(),
    bcc: bcc(),
    subject: subject(),
    html: editor?.innerHTML ?? "",
    attachments: attachments(),
  });

  // Registered before the focus moves in below, so closing gives it back to the opener.
  useLayer({ escape: () => requestDiscard(), container: () => section, focus: "none" });

  onMount(() => {
    if (!editor) return;
    // The start HTML was built by the store with every mail text escaped.
    editor.innerHTML = initial.html || EMPTY_BODY;
    startHtml = editor.innerHTML;
    if (initial.to.length) {
      editor.focus();
      const first = editor.querySelector("p") ?? editor;
      const range = document.createRange();
      range.setStart(first, 0);
      range.collapse(true);
      const selection = window.getSelection();
      selection?.removeAllRanges();
      selection?.addRange(range);
    } else {
      toInput?.focus();
    }
  });

  async function addFiles(list: FileList | File[] | null | undefined) {
    setError(null);
    const files = Array.from(list ?? []);
    if (!files.length) return;
    if (!fitsAttachmentLimit(attachments(), files)) {
      setError("Attachments are limited to 40 MB in total.");
      return;
    }
    try {
      const read = await Promise.all(files.map(readFileAsAttachment));
      setAttachments((current) => [...current, ...read]);
    } catch (reason) {
      setError(describeError(reason, "Could not read the attachment."));
    }
  }

  function runCommand(command: string) {
    editor?.focus();
    document.execCommand(command, false);
  }

  const selectionInEditor = (): Range | null => {
    const selection = window.getSelection();
    const range = selection && selection.rangeCount ? selection.getRangeAt(0) : null;
    return range && editor?.contains(range.commonAncestorContainer) ? range.cloneRange() : null;
  };

  function toggleLink() {
    if (!linkOpen()) savedSelection = selectionInEditor() ?? editorSelection;
    setLinkOpen((open) => !open);
  }

  function applyLink() {
    const target = linkTarget(linkText());
    if (target) {
      editor?.focus();
      if (savedSelection) {
        const selection = window.getSelection();
        selection?.removeAllRanges();
        selection?.addRange(savedSelection);
      }
      document.execCommand("createLink", false, target);
    }
    setLinkOpen(false);
    setLinkText("");
  }

  async function send() {
    if (sending()) return;
    setError(null);
    if (!to().length && !cc().length && !bcc().length) {
      setError("Add at least one recipient before sending.");
      return;
    }
    const sender = account();
    if (!sender) {
      setError("This account is no longer available.");
      return;
    }
    const draft = buildDraft(initial, fields(), editor?.innerText ?? "");
    setSending(true);
    try {
      await appActions.sendDraft(sender.id, draft);
    } catch (reason) {
      setError(describeError(reason, "The message could not be sent."));
      setSending(false);
    }
  }

  function requestDiscard() {
    if (sending()) return;
    // Text still in a recipient input is typed too, though not yet a pill.
    const pendingRecipient = Array.from(section?.querySelectorAll<HTMLInputElement>(".recipient-field input") ?? []).some((input) => input.value.trim());
    if (pendingRecipient || isDraftDirty({ ...initial, html: startHtml }, fields())) setConfirmDiscard(true);
    else appActions.closeComposer();
  }

  function onKeyDown(event: KeyboardEvent) {
    if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      void send();
    }
  }

  const hasFiles = (event: DragEvent) => Array.from(event.dataTransfer?.types ?? []).includes("Files");

  return (
    <div class="compose-layer">
      <section
        ref={section}
        classList={{ composer: true, "is-collapsed": collapsed(), "is-dragging": dragging() }}
        role="dialog"
        aria-labelledby={titleId}
        onKeyDown={onKeyDown}
        onDragOver={(event) => {
          if (!hasFiles(event)) return;
          event.preventDefault();
          setDragging(true);
        }}
        onDragLeave={(event) => {
          if (event.target === event.currentTarget) setDragging(false);
        }}
        onDrop={(event) => {
          event.preventDefault();
          setDragging(false);
          void addFiles(event.dataTransfer?.files);
        }}
      >
        <header class="compose-header" onClick={() => collapsed() && setCollapsed(false)}>
          <div class="compose-header-copy">
            <span class="compose-kicker" id={titleId}>
              {title}
            </span>
            <Show when={collapsed() && subject().trim()}>
              <span class="compose-collapsed-subject">{subject()}</span>
            </Show>
          </div>
          <div class="compose-header-actions">
            <button
              type="button"
              class="icon-button"
              aria-label={collapsed() ? "Expand composer" : "Minimize composer"}
              data-tooltip={collapsed() ? "Expand" : "Minimize"}
              onClick={(event) => {
                event.stopPropagation();
                setCollapsed((value) => !value);
              }}
            >
              {collapsed() ? <ChevronUp size={16} /> : <Minus size={16} />}
            </button>
            <button
              type="button"
              class="icon-button"
              aria-label="Close message"
              data-tooltip="Discard & close"
              onClick={(event) => {
                event.stopPropagation();
                requestDiscard();
              }}
            >
              <X size={16.5} />
            </button>
          </div>
        </header>
        <div class="compose-fields">
          <Show when={account()}>
            {(sender) => (
              <div class="compose-from">
                <Avatar name={sender().displayName} email={sender().email} size={26} square />
                <span class="compose-from-label">From</span>
                <span class="compose-from-name">{sender().displayName}</span>
                <span class="compose-from-email">{sender().email}</span>
              </div>
            )}
          </Show>
          <div class="compose-recipient-area">
            <RecipientField label="To" values={to()} placeholder="Recipient email" onChange={setTo} ref={(el) => (toInput = el)} />
            <div class="cc-toggle-row">
              <Show when={showCc()}>
                <RecipientField label="Cc" values={cc()} placeholder="Copy to" onChange={setCc} ref={(el) => (ccInput = el)} />
              </Show>
              <Show when={showBcc()}>
                <RecipientField label="Bcc" values={bcc()} placeholder="Blind copy" onChange={setBcc} ref={(el) => (bccInput = el)} />
              </Show>
              <div class="cc-buttons">
                <Show when={!showCc()}>
                  <button type="button" class="cc-toggle" onClick={reveal(setShowCc, () => ccInput)}>
                    Cc
                  </button>
                </Show>
                <Show when={!showBcc()}>
                  <button type="button" class="cc-toggle" onClick={reveal(setShowBcc, () => bccInput)}>
                    Bcc
                  </button>
                </Show>
              </div>
            </div>
          </div>
          <label class="compose-subject">
            <span id={`${titleId}-subject`}>Subject</span>
            <input
              aria-labelledby={`${titleId}-subject`}
              type="text"
              placeholder="What is this about?"
              autocomplete="off"
              value={subject()}
              onInput={(e) => setSubject(e.currentTarget.value)}
            />
          </label>
          <div class="compose-editor-shell">
            <div
              ref={editor}
              class="compose-editor"
              contentEditable
              role="textbox"
              aria-multiline="true"
              aria-label="Message"
              data-placeholder="Write something thoughtful…"
              spellcheck
              onBlur={() => (editorSelection = selectionInEditor() ?? editorSelection)}
            />
            <Show when={linkOpen()}>
              <LinkPopover text={linkText()} onText={setLinkText} onApply={applyLink} onClose={() => setLinkOpen(false)} />
            </Show>
            <div class="editor-toolbar">
              <For each={TOOLS}>
                {(tool) =>
                  tool ? (
                    <button
                      type="button"
                      class="editor-tool"
                      aria-label={tool.label}
                      data-tooltip={tool.label}
                      onMouseDown={(e) => e.preventDefault()}
                      onClick={() => runCommand(tool.command)}
                    >
                      <tool.icon size={15} />
                    </button>
                  ) : (
                    <span class="editor-divider" />
                  )
                }
              </For>
              <button
                type="button"
                class="editor-tool"
                aria-label="Add link"
                data-tooltip="Add link"
                aria-expanded={linkOpen()}
                onMouseDown={(e) => e.preventDefault()}
                onClick={toggleLink}
              >
                <Link size={15} />
              </button>
            </div>
          </div>
          <Show when={attachments().length}>
            <div class="compose-attachments">
              <For each={attachments()}>
                {(file, index) => (
                  <span class="compose-attachment">
                    <Paperclip size={13} />
                    <span class="compose-attachment-name">{file.name}</span>
                    <span class="compose-attachment-size">{formatSize(decodedSize(file.data))}</span>
                    <button
                      type="button"
                      aria-label={`Remove ${file.name}`}
                      onClick={() => setAttachments((list) => list.filter((_, at) => at !== index()))}
                    >
                      <X size={12} />
                    </button>
                  </span>
                )}
              </For>
            </div>
          </Show>
          <Show when={error()}>
            {(text) => (
              <div class="compose-error" role="alert">
                <CircleAlert size={14} />
                {text()}
              </div>
            )}
          </Show>
        </div>
        <footer class="compose-footer">
          <div class="compose-footer-left">
            <button
              type="button"
              class="compose-tool-button"
              aria-label="Attach a file"
              data-tooltip="Attach a file"
              onClick={() => fileInput?.click()}
            >
              <Paperclip size={16} />
            </button>
            <button
              type="button"
              class="compose-tool-button discard"
              aria-label="Discard draft"
              data-tooltip="Discard draft"
              onClick={requestDiscard}
            >
              <Trash size={16} />
            </button>
            <span class="compose-key-hint">
              <kbd>{modifierKeyLabel()}</kbd>
              <kbd>↵</kbd> to send
            </span>
          </div>
          <button type="button" class="send-button" disabled={sending()} onClick={() => void send()}>
            <Show
              when={sending()}
              fallback={
                <>
                  Send
                  <Send size={14} />
                </>
              }
            >
              <LoaderCircle size={14} class="is-spinning" />
              Sending…
            </Show>
          </button>
          <input
            ref={fileInput}
            type="file"
            multiple
            hidden
            aria-label="Files to attach"
            onChange={(event) => {
              const input = event.currentTarget;
              const chosen = Array.from(input.files ?? []);
              input.value = "";
              void addFiles(chosen);
            }}
          />
        </footer>
        <Show when={collapsed()}>
          <div class="compose-collapsed-hint">
            {to().length ? `Draft to ${recipientDisplayName(to()[0])}` : "Draft with no recipients"}
          </div>
        </Show>
      </section>
      <ConfirmDialog
        open={confirmDiscard()}
        title="Discard this draft?"
        body="The message has not been sent. Everything you have written will be lost."
        confirmLabel="Discard draft"
        cancelLabel="Keep writing"
        danger
        onCancel={() => setConfirmDiscard(false)}
        onConfirm={() => {
          setConfirmDiscard(false);
          appActions.closeComposer();
        }}
      />
    </div>
  );
};

/** Mounted by the root; shows a fresh window for each composer the store opens. */
export const Composer: Component = () => (
  <Show when={appStore.composer} keyed>
    {(state) => (
      <Portal>
        <ComposerWindow state={state} />
      </Portal>
    )}
  </Show>
);
