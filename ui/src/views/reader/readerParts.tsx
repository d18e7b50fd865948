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
import { useLayer } from "../layers";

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
        <button type="button" class="move-menu-item" role="menuitem" tabIndex={-1} onClick={() => props.onChoose(folder)}>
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

/** The next item for an arrow, Home or End key in a menu of `count` items; null for other keys. */
export function menuItemAfterKey(key: string, current: number, count: number): number | null {
  if (!count) return null;
  switch (key) {
    case "ArrowDown":
      return current < 0 || current >= count - 1 ? 0 : current + 1;
    case "ArrowUp":
      return current <= 0 ? count - 1 : current - 1;
    case "Home":
      return 0;
    case "End":
      return count - 1;
  }
  return null;
}

/**
 * The open "Move to" menu with its full-window scrim. A layer of its own: the
 * first folder takes the focus, the arrow keys move between folders, and
 * Escape closes the menu alone, giving the focus back to its button.
 */
export const MovePopover: Component<{ targets: Folder[]; onChoose: (folder: Folder) => void; onClose: () => void }> = (props) => {
  let menu: HTMLDivElement | undefined;
  const items = () => Array.from(menu?.querySelectorAll<HTMLElement>(".move-menu-item") ?? []);
  useLayer({ escape: () => props.onClose(), container: () => menu, trap: false, focus: () => items()[0] ?? menu });

  function onKeyDown(event: KeyboardEvent) {
    // Tab leaves a menu: it closes, and the focus goes on from its button.
    if (event.key === "Tab") return props.onClose();
    const list = items();
    const next = menuItemAfterKey(event.key, list.indexOf(document.activeElement as HTMLElement), list.length);
    if (next == null) return;
    event.preventDefault();
    list[next].focus();
  }

  return (
    <>
      <button type="button" class="popover-scrim" aria-label="Close folder menu" tabIndex={-1} onClick={() => props.onClose()} />
      <div ref={menu} class="move-menu" role="menu" aria-label="Move to" tabIndex={-1} onKeyDown={onKeyDown}>
        <p class="move-menu-heading" aria-hidden="true">
          Move to
        </p>
        <div class="move-menu-list">
          <MoveMenu targets={props.targets} onChoose={props.onChoose} />
        </div>
      </div>
    </>
  );
};
