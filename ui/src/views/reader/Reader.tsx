// The right-hand column: the open message with its tool bar, sender and
// recipients, body frame, attachments and reply bar; or the empty state.
import { createMemo, createSignal, For, Show, type Component } from "solid-js";
import Archive from "lucide-solid/icons/archive";
import Trash2 from "lucide-solid/icons/trash";
import Star from "lucide-solid/icons/star";
import Mail from "lucide-solid/icons/mail";
import MailOpen from "lucide-solid/icons/mail-open";
import FolderInput from "lucide-solid/icons/folder-input";
import FolderIcon from "lucide-solid/icons/folder";
import LoaderCircle from "lucide-solid/icons/loader-circle";
import X from "lucide-solid/icons/x";
import Paperclip from "lucide-solid/icons/paperclip";
import ChevronDown from "lucide-solid/icons/chevron-down";
import Reply from "lucide-solid/icons/reply";
import ReplyAll from "lucide-solid/icons/reply-all";
import Forward from "lucide-solid/icons/forward";
import type { AttachmentInfo, MessageDetail } from "../../api/types";
import { activeAccount, appActions, appStore } from "../../store";
import { formatFullDate } from "../../lib/format";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { Avatar } from "../Avatar";
import { IconButton } from "../IconButton";
import { EmailFrame } from "./EmailFrame";
import { AttachmentRow, MovePopover, ReaderEmpty, ReaderSkeleton } from "./readerParts";
import { folderTraits, recipientSummary, shownPerson } from "./readerModel";

const contactLabel = (c: { name: string; email: string }) => c.name.trim() || c.email;

/** One open message; mounted afresh for each message, so its local state starts over. */
const OpenMessage: Component<{ message: MessageDetail }> = (props) => {
  const [allowRemote, setAllowRemote] = createSignal(false);
  const [panelOpen, setPanelOpen] = createSignal(false);
  const [menuOpen, setMenuOpen] = createSignal(false);
  const [savingIndex, setSavingIndex] = createSignal<number | null>(null);
  const [confirmOpen, setConfirmOpen] = createSignal(false);

  const m = () => props.message;
  const traits = createMemo(() => folderTraits(appStore.folders, m().folder));
  const person = () => shownPerson(m(), traits().sentLike);
  const targets = () => appStore.folders.filter((f) => f.path !== m().folder);
  const busy = () => appStore.messageAction != null;
  const showFolderBadge = () => appStore.smartView != null || traits().folder?.kind !== "inbox";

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
      <header class="reader-topbar">
        <div class="reader-actions">
          <Show when={!traits().archiveLike && !traits().inTrash}>
            <IconButton label="Archive" shortcut="E" disabled={busy()} onClick={() => void appActions.archiveActive()}>
              <Archive size={17} stroke-width={1.8} />
            </IconButton>
          </Show>
          <IconButton
            label={traits().inTrash ? "Delete permanently" : "Move to trash"}
            disabled={busy()}
            onClick={() => (traits().inTrash ? setConfirmOpen(true) : void appActions.trashActive())}
          >
            <Trash2 size={17} stroke-width={1.8} />
          </IconButton>
          <span class="toolbar-divider" />
          <IconButton label={m().isStarred ? "Unstar" : "Star"} active={m().isStarred} onClick={() => void appActions.toggleStar(m())}>
            <Star size={17} stroke-width={1.8} fill={m().isStarred ? "currentColor" : "none"} />
          </IconButton>
          <IconButton
            label={m().isRead ? "Mark as unread" : "Mark as read"}
            onClick={() => void appActions.markActiveRead(!m().isRead)}
          >
            {m().isRead ? <Mail size={17} stroke-width={1.8} /> : <MailOpen size={17} stroke-width={1.8} />}
          </IconButton>
          <div class="move-anchor">
            <IconButton
              label="Move to folder"
              active={menuOpen()}
              expanded={menuOpen()}
              disabled={busy()}
              onClick={(event) => {
                event.stopPropagation();
                // Held by the button (a click does not focus it in every engine), so closing the menu returns here.
                (event.currentTarget as HTMLElement).focus();
                setMenuOpen((open) => !open);
              }}
            >
              <FolderInput size={17} stroke-width={1.8} />
            </IconButton>
            <Show when={menuOpen()}>
              <MovePopover
                targets={targets()}
                onClose={() => setMenuOpen(false)}
                onChoose={(folder) => {
                  setMenuOpen(false);
                  void appActions.moveActiveTo(folder);
                }}
              />
            </Show>
          </div>
          <Show when={busy()}>
            <span class="toolbar-working">
              <LoaderCircle size={14} class="is-spinning" />
              Working
            </span>
          </Show>
        </div>
        <IconButton label="Close message" onClick={() => appActions.closeMessage()}>
          <X size={17} stroke-width={1.8} />
        </IconButton>
      </header>
      <div class="reader-scroll">
        <article class="reader-inner">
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
              <div class="sender-line">
                <span class="sender-name">{person().name}</span>
                <Show when={!traits().sentLike && m().fromEmail}>
                  <span class="sender-email">&lt;{m().fromEmail}&gt;</span>
                </Show>
              </div>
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
              <div class="recipient-grid">
                <span>From</span>
                <span>
                  {m().fromName.trim() || m().fromEmail} <span class="recipient-email">&lt;{m().fromEmail}&gt;</span>
                </span>
                <span>To</span>
                <span>
                  <For each={m().to} fallback={<span class="recipient-muted">No recipients</span>}>
                    {(contact) => <span class="recipient-chip">{contactLabel(contact)}</span>}
                  </For>
                </span>
                <Show when={m().cc.length > 0}>
                  <span>Cc</span>
                  <span>
                    <For each={m().cc}>{(contact) => <span class="recipient-chip">{contactLabel(contact)}</span>}</For>
                  </span>
                </Show>
                <span>Date</span>
                <span>{formatFullDate(m().date)}</span>
              </div>
            </div>
          </Show>
          <div class="reader-body">
            <EmailFrame html={m().html} text={m().text} allowRemote={allowRemote()} onLoadImages={() => setAllowRemote(true)} />
          </div>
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
            <button type="button" class="reply-button primary" onClick={() => appActions.openComposer("reply")}>
              <Reply size={16} stroke-width={1.9} />
              Reply
              <kbd>R</kbd>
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
        </article>
      </div>
      <ConfirmDialog
        open={confirmOpen()}
        title="Delete this message permanently?"
        body="This cannot be undone. The message will be removed from your mail server too."
        confirmLabel="Delete forever"
        danger
        onCancel={() => setConfirmOpen(false)}
        onConfirm={async () => {
          setConfirmOpen(false);
          await appActions.deleteForeverActive();
        }}
      />
    </>
  );
};

export const Reader: Component = () => {
  const openKey = () => (appStore.activeMessage ? `${appStore.activeMessage.folder}\u0000${appStore.activeMessage.uid}` : null);
  return (
    <section class="reader" aria-label="Message reader">
      <Show when={openKey()} keyed fallback={<Show when={appStore.loadingMessage} fallback={<ReaderEmpty />}><ReaderSkeleton /></Show>}>
        {(_key: string) => {
          // Holds the last message while the view tears down after a close.
          let last = appStore.activeMessage!;
          return <OpenMessage message={(last = appStore.activeMessage ?? last)} />;
        }}
      </Show>
    </section>
  );
};
