// Which folders the sidebar shows under FOLDERS: every folder of the account
// that the MAIL rows do not already stand for, so each one is reachable once.
import type { Folder } from "../../api/types";
import { mailRows } from "./listModel";

export function folderRows(folders: readonly Folder[]): Folder[] {
  const shown = new Set(mailRows(folders).flatMap((row) => (row.folder ? [row.folder.path] : [])));
  return folders.filter((f) => !shown.has(f.path));
}
