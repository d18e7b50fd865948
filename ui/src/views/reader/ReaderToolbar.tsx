// The open message's tool bar: archive, trash, star, read state, move and
// close; and the confirmation that deleting for good asks for.
import { createMemo, createSignal, Show, type Component } from "solid-js";
import Archive from "lucide-solid/icons/archive";
import Trash2 from "lucide-solid/icons/trash";
import Star from "lucide-solid/icons/star";
import Mail from "lucide-solid/icons/mail";
import MailOpen from "lucide-solid/icons/mail-open";
import FolderInput from "lucide-solid/icons/folder-input";
import LoaderCircle from "lucide-solid/icons/loader-circle";
import X from "lucide-solid/icons/x";
import type { MessageDetail } from "../../api/types";
import { appActions, appStore } from "../../store";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { IconButton } from "../IconButton";
import { MovePopover } from "./readerParts";
import { folderTraits } from "./readerModel";
import { refocusIfLost } from "../focus";

/** Runs a tool-bar action; the button, disabled while it ran, takes the focus back when it is still there. */
const keepingFocus = (event: MouseEvent, action: () => Promise<void>) => {
  const button = event.currentTarget as HTMLElement;
  void action().finally(() => refocusIfLost(button, button));
};

/** Mounted afresh for each message, so its menus start closed. */
export const ReaderToolbar: Component<{ message: MessageDetail }> = (props) => {
  const [menuOpen, setMenuOpen] = createSignal(false);
  const [confirmOpen, setConfirmOpen] = createSignal(false);

  const m = () => props.message;
  const traits = createMemo(() => folderTraits(appStore.folders, m().folder));
  const targets = () => appStore.folders.filter((f) => f.path !== m().folder);
  const busy = () => appStore.messageAction != null;

  return (
    <>
      <header class="reader-topbar">
        <div class="reader-actions">
          <Show when={!traits().archiveLike && !traits().inTrash}>
            <IconButton label="Archive" shortcut="E" disabled={busy()} onClick={(event) => keepingFocus(event, appActions.archiveActive)}>
              <Archive size={17} stroke-width={1.8} />
            </IconButton>
          </Show>
          <IconButton
            label={traits().inTrash ? "Delete permanently" : "Move to trash"}
            disabled={busy()}
            onClick={(event) => (traits().inTrash ? setConfirmOpen(true) : keepingFocus(event, appActions.trashActive))}
          >
            <Trash2 size={17} stroke-width={1.8} />
          </IconButton>
          <span class="toolbar-divider" />
          <IconButton label={m().isStarred ? "Unstar" : "Star"} active={m().isStarred} pressed={m().isStarred} onClick={() => void appActions.toggleStar(m())}>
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
