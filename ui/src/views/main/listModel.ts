// What the sidebar and the list derive from the store: which folders show where,
// how deep a folder sits, the filter counts and the empty state's words.
import type { Folder, MessageSummary } from "../../api/types";
import type { ListFilter } from "../../store/state";
import { senderName } from "../../lib/format";

export type MailRowKey = "inbox" | "starred" | "sent" | "drafts" | "archive" | "trash";

export interface MailRow {
  key: MailRowKey;
  label: string;
  /** Absent for the starred view. */
  folder?: Folder;
  /** The unread count shown; 0 shows none. */
  unread: number;
}

const firstOfKind = (folders: readonly Folder[], kind: string) => folders.find((f) => f.kind === kind);

/** The MAIL rows, Starred always, the others when the server has such a folder. */
export function mailRows(folders: readonly Folder[]): MailRow[] {
  const rows: MailRow[] = [];
  const inbox = firstOfKind(folders, "inbox");
  if (inbox) rows.push({ key: "inbox", label: "Inbox", folder: inbox, unread: inbox.unread });
  rows.push({ key: "starred", label: "Starred", unread: 0 });
  const sent = firstOfKind(folders, "sent");
  if (sent) rows.push({ key: "sent", label: "Sent", folder: sent, unread: 0 });
  const drafts = firstOfKind(folders, "drafts");
  if (drafts) rows.push({ key: "drafts", label: "Drafts", folder: drafts, unread: drafts.unread });
  const archive = firstOfKind(folders, "archive") ?? firstOfKind(folders, "all");
  if (archive) {
    rows.push({ key: "archive", label: archive.kind === "all" ? "All mail" : "Archive", folder: archive, unread: 0 });
  }
  const trash = firstOfKind(folders, "trash");
  if (trash) rows.push({ key: "trash", label: "Trash", folder: trash, unread: 0 });
  return rows;
}

export function otherFolders(folders: readonly Folder[]): Folder[] {
  return folders.filter((f) => f.kind === "custom" || f.kind === "junk");
}

/** Nesting depth from the path, capped at 2 so deep trees stay readable. */
export function folderDepth(folder: Pick<Folder, "path" | "delimiter">): number {
  const pieces = folder.path.split(folder.delimiter || "/").filter(Boolean);
  return Math.min(2, Math.max(0, pieces.length - 1));
}

export interface FilterCounts {
  all: number;
  unread: number;
  starred: number;
  attachments: number;
}

export function filterCounts(messages: readonly MessageSummary[]): FilterCounts {
  const counts: FilterCounts = { all: messages.length, unread: 0, starred: 0, attachments: 0 };
  for (const m of messages) {
    if (!m.isRead) counts.unread++;
    if (m.isStarred) counts.starred++;
    if (m.hasAttachments) counts.attachments++;
  }
  return counts;
}

export type EmptyIcon = "no-match" | "star" | "tray" | "envelope";

export interface EmptyState {
  icon: EmptyIcon;
  heading: string;
  text: string;
  /** The situation a "clear" button can undo. */
  clearable: boolean;
}

const QUIET = "Nothing urgent. Nothing waiting. Enjoy the space.";

export function emptyState(view: {
  search: string;
  filter: ListFilter;
  starred: boolean;
  folderKind: string | undefined;
}): EmptyState {
  if (view.search || view.filter !== "all") {
    return {
      icon: "no-match",
      heading: "Nothing matches",
      text: "Try another search, or clear the filters to see everything.",
      clearable: true,
    };
  }
  const state = (icon: EmptyIcon, heading: string, text: string) => ({ icon, heading, text, clearable: false });
  if (view.starred) {
    return state("star", "Nothing starred yet", "Star the messages you want to keep close and they will gather here.");
  }
  switch (view.folderKind) {
    case "trash":
      return state("tray", "Trash is empty", "Deleted messages will appear here before they are gone.");
    case "drafts":
      return state("tray", "No drafts waiting", "Anything you start but don’t send will wait here.");
    case "sent":
      return state("tray", "Nothing sent yet", "Your sent messages will live here.");
    case "archive":
    case "all":
      return state("tray", "Archive is quiet", QUIET);
    case "inbox":
      return state("envelope", "A quiet inbox", QUIET);
    default:
      return state("tray", "A quiet inbox", QUIET);
  }
}

/** Sent and drafts rows name the recipient, everything else the sender. */
export function rowPerson(
  message: Pick<MessageSummary, "fromName" | "fromEmail" | "to">,
  outgoing: boolean,
): { name: string; email: string } {
  if (!outgoing) return { name: senderName(message), email: message.fromEmail };
  const first = message.to[0];
  const name = first ? first.name.trim() || first.email || "No recipient" : "No recipient";
  return { name, email: first?.email || message.fromEmail };
}

export function isOutgoingKind(kind: string | undefined): boolean {
  return kind === "sent" || kind === "drafts";
}

/** The list's subtitle pieces: unread count (0 hides it) and total, or the starred line. */
export function starredSubtitle(count: number): string {
  return `${count} starred ${count === 1 ? "message" : "messages"}`;
}
