// What the reader derives from the open message and the folder list.
import type { Contact, Folder, MessageDetail } from "../../api/types";
import { firstContactLabel, senderName } from "../../lib/format";

export interface FolderTraits {
  folder: Folder | undefined;
  inTrash: boolean;
  archiveLike: boolean;
  sentLike: boolean;
}

export function folderTraits(folders: readonly Folder[], path: string): FolderTraits {
  const folder = folders.find((f) => f.path === path);
  const kind = folder?.kind;
  return {
    folder,
    inTrash: kind === "trash",
    archiveLike: kind === "archive" || kind === "all",
    sentLike: kind === "sent" || kind === "drafts",
  };
}

/** "to me", "to Ada" or "to Ada +2", leaving out the account's own address. */
export function recipientSummary(to: readonly Contact[], ownEmail: string | undefined): string {
  const own = (ownEmail ?? "").toLowerCase();
  const others = to.filter((c) => c.email.toLowerCase() !== own || !own);
  if (others.length === 0) return "me";
  const first = firstContactLabel(others, "me");
  return others.length === 1 ? first : `${first} +${others.length - 1}`;
}

/** Who the sender block shows: the first recipient for sent-like folders. */
export function shownPerson(message: MessageDetail, sentLike: boolean): { name: string; email: string } {
  if (!sentLike) return { name: senderName(message), email: message.fromEmail };
  const first = message.to[0];
  return {
    name: first ? first.name.trim() || first.email || "No recipient" : "No recipient",
    email: first?.email || message.fromEmail,
  };
}
