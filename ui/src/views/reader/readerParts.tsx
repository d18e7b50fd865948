// The reader's smaller pieces: empty state, loading placeholder, attachment row and move menu.
import { For, Show, type Component } from "solid-js";
import Paperclip from "lucide-solid/icons/paperclip";
import FileIcon from "lucide-solid/icons/file";
import Download from "lucide-solid/icons/download";
import LoaderCircle from "lucide-solid/icons/loader-circle";
import FolderIcon from "lucide-solid/icons/folder";
import type { AttachmentInfo, Folder } from "../../api/types";
import { appActions } from "../../store";
import { formatSize } from "../../lib/format";

export const ReaderEmpty: Component = () => (
  <div class="reader-empty">
    <div class="reader-empty-art" aria-hidden="true">
      <span class="empty-halo halo-one" />
      <span class="empty-halo halo-two" />
      <div class="empty-letter">
        <div class="letter-back" />
        <div class="letter-front">
          <span class="letter-fold" />
          <span class="letter-line line-long" />
          <span class="letter-line line-mid" />
          <span class="letter-line line-short" />
        </div>
      </div>
      <span class="empty-spark spark-one" />
      <span class="empty-spark spark-two" />
    </div>
    <p class="eyebrow">A CALMER INBOX</p>
    <h2>Nothing is asking for you right now.</h2>
    <p class="reader-empty-copy">
      Choose a message to read, or begin something new. Your mail stays right here on this device.
    </p>
    <button type="button" class="primary-soft-button" onClick={() => appActions.openComposer("new")}>
      Write a message
    </button>
    <div class="shortcut-gallery">
      <span>
        <kbd>J</kbd>
        <kbd>K</kbd> move
      </span>
      <span>
        <kbd>R</kbd> reply
      </span>
      <span>
        <kbd>E</kbd> archive
      </span>
      <span>
        <kbd>C</kbd> compose
      </span>
    </div>
  </div>
);

export const ReaderSkeleton: Component = () => (
  <article class="reader-inner reader-skeleton" aria-hidden="true">
    <div class="reader-skeleton-top">
      <span class="skeleton-pill shimmer" />
      <span class="skeleton-pill shimmer" />
    </div>
    <span class="skeleton-title shimmer" />
    <span class="skeleton-title short shimmer" />
    <div class="reader-skeleton-sender">
      <span class="skeleton-avatar shimmer" />
      <div class="skeleton-lines">
        <span class="skeleton-line shimmer" style={{ width: "31%" }} />
        <span class="skeleton-line shimmer" style={{ width: "19%" }} />
      </div>
    </div>
    <For each={[92, 86, 94, 67]}>
      {(width) => <span class="skeleton-line shimmer" style={{ width: `${width}%`, height: "11px" }} />}
    </For>
  </article>
);

export const AttachmentRow: Component<{ attachment: AttachmentInfo; busy: boolean; onDownload: () => void }> = (props) => (
  <button type="button" class="attachment-row" disabled={props.busy} onClick={() => props.onDownload()}>
    <span class="attachment-icon">
      {props.attachment.mime.startsWith("image/") ? <Paperclip size={17} /> : <FileIcon size={17} />}
    </span>
    <span class="attachment-copy">
      <span class="attachment-name">{props.attachment.name}</span>
      <span class="attachment-size">{formatSize(props.attachment.size)}</span>
    </span>
    <span class="attachment-download">
      {props.busy ? <LoaderCircle size={15} class="is-spinning" /> : <Download size={15} />}
    </span>
  </button>
);

export const MoveMenu: Component<{ targets: Folder[]; onChoose: (folder: Folder) => void }> = (props) => (
  <Show when={props.targets.length > 0} fallback={<div class="move-menu-empty">No other folders available.</div>}>
    <For each={props.targets}>
      {(folder) => (
        <button type="button" class="move-menu-item" role="menuitem" onClick={() => props.onChoose(folder)}>
          <FolderIcon size={14} />
          <span>{folder.name}</span>
          <Show when={folder.unread > 0}>
            <span class="move-menu-count">{folder.unread}</span>
          </Show>
        </button>
      )}
    </For>
  </Show>
);
