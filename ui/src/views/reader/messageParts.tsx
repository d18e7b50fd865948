// The open message's parts above and below its body: folder badges, subject,
// sender and recipients; attachments, reply bar and end note.
import { createMemo, createSignal, For, Show, type Component } from "solid-js";
import FolderIcon from "lucide-solid/icons/folder";
import Paperclip from "lucide-solid/icons/paperclip";
import ChevronDown from "lucide-solid/icons/chevron-down";
import Reply from "lucide-solid/icons/reply";
import ReplyAll from "lucide-solid/icons/reply-all";
import Forward from "lucide-solid/icons/forward";
import type { AttachmentInfo, MessageDetail } from "../../api/types";
import { activeAccount, appActions, appStore } from "../../store";
import { formatFullDate } from "../../lib/format";
import { Avatar } from "../Avatar";
import { AttachmentRow } from "./readerParts";
import { folderTraits, recipientSummary, shownPerson } from "./readerModel";

const contactLabel = (c: { name: string; email: string }) => c.name.trim() || c.email;

/** Mounted afresh for each message, so the recipient panel starts closed. */
export const MessageHeading: Component<{ message: MessageDetail }> = (props) => {
  const [panelOpen, setPanelOpen] = createSignal(false);
  const m = () => props.message;
  const traits = createMemo(() => folderTraits(appStore.folders, m().folder));
  const person = () => shownPerson(m(), traits().sentLike);
  const showFolderBadge = () => appStore.smartView != null || traits().folder?.kind !== "inbox";

  return (
    <>
      <div class="subject-meta">
        <Show when={showFolderBadge()}>
          <span class="folder-badge">
            <FolderIcon size={11.5} />
            {traits().folder?.name ?? ""}
          </span>
        </Show>
        <Show when={traits().folder?.kind === "drafts"}>
          <span class="draft-badge">Draft</span>
        </Show>
        <Show when={m().hasAttachments}>
          <span class="quiet-badge">
            <Paperclip size={11.5} />
            {m().attachments.length} attached
          </span>
        </Show>
      </div>
      <h1 class="reader-subject">{m().subject || "(No subject)"}</h1>
      <div class="sender-block">
        <Avatar name={person().name} email={person().email} size={41} />
        <div class="sender-details">
          {/* A paragraph, not a bare div: WebKit drops the text of spans laid out in a generic flex box. */}
          <p class="sender-line">
            <span class="sender-name">{person().name}</span>
            <Show when={!traits().sentLike && m().fromEmail}>
              <span class="sender-email">&lt;{m().fromEmail}&gt;</span>
            </Show>
          </p>
          <button
            type="button"
            class="sender-to"
            aria-expanded={panelOpen()}
            onClick={() => setPanelOpen((open) => !open)}
          >
            to {recipientSummary(m().to, activeAccount()?.email)}
            <ChevronDown size={12} stroke-width={1.9} class={panelOpen() ? "is-flipped" : undefined} />
          </button>
        </div>
        <time class="reader-date" dateTime={new Date(m().date).toISOString()}>
          {formatFullDate(m().date)}
        </time>
      </div>
      <Show when={panelOpen()}>
        <div class="recipient-panel">
          <dl class="recipient-grid">
            <dt>From</dt>
            <dd>
              {m().fromName.trim() || m().fromEmail} <span class="recipient-email">&lt;{m().fromEmail}&gt;</span>
            </dd>
            <dt>To</dt>
            <dd>
              <For each={m().to} fallback={<span class="recipient-muted">No recipients</span>}>
                {(contact) => <span class="recipient-chip">{contactLabel(contact)}</span>}
              </For>
            </dd>
            <Show when={m().cc.length > 0}>
              <dt>Cc</dt>
              <dd>
                <For each={m().cc}>{(contact) => <span class="recipient-chip">{contactLabel(contact)}</span>}</For>
              </dd>
            </Show>
            <dt>Date</dt>
            <dd>{formatFullDate(m().date)}</dd>
          </dl>
        </div>
      </Show>
    </>
  );
};

/** Mounted afresh for each message, so no save shows as running from the last one. */
export const MessageFooter: Component<{ message: MessageDetail }> = (props) => {
  const [savingIndex, setSavingIndex] = createSignal<number | null>(null);
  const m = () => props.message;

  async function save(attachment: AttachmentInfo) {
    if (savingIndex() != null || !activeAccount()) return;
    setSavingIndex(attachment.index);
    try {
      await appActions.saveAttachment(m(), attachment);
    } finally {
      setSavingIndex(null);
    }
  }

  return (
    <>
      <Show when={m().attachments.length > 0}>
        <section class="attachments-block">
          <h2 class="attachments-heading">
            <Paperclip size={14} />
            {m().attachments.length} {m().attachments.length === 1 ? "attachment" : "attachments"}
          </h2>
          <div class="attachment-list">
            <For each={m().attachments}>
              {(attachment) => (
                <AttachmentRow
                  attachment={attachment}
                  busy={savingIndex() === attachment.index}
                  onDownload={() => void save(attachment)}
                />
              )}
            </For>
          </div>
        </section>
      </Show>
      <div class="reply-bar">
        {/* The key cap is said as the button's shortcut, not as part of its name. */}
        <button type="button" class="reply-button primary" aria-keyshortcuts="R" onClick={() => appActions.openComposer("reply")}>
          <Reply size={16} stroke-width={1.9} />
          Reply
          <kbd aria-hidden="true">R</kbd>
        </button>
        <button type="button" class="reply-button" onClick={() => appActions.openComposer("replyAll")}>
          <ReplyAll size={16} stroke-width={1.9} />
          Reply all
        </button>
        <button type="button" class="reply-button" onClick={() => appActions.openComposer("forward")}>
          <Forward size={16} stroke-width={1.9} />
          Forward
        </button>
      </div>
      <div class="reader-end-note">
        <span class="tiny-mark" />
        Stored locally on this device · Quibel
      </div>
    </>
  );
};
