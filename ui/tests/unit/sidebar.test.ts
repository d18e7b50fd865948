import { describe, expect, it } from "vitest";
import { mailRows } from "../../src/views/main/listModel";
import { folderRows } from "../../src/views/main/sidebarModel";
import { folder } from "./support/fixtures";

describe("sidebar folders", () => {
  it("shows every folder once: the first of each shown kind under MAIL, every other one under FOLDERS", () => {
    const folders = [
      folder("INBOX", "inbox"), folder("Flagged", "flagged"), folder("Sent", "sent"), folder("Sent Items", "sent"),
      folder("Drafts", "drafts"), folder("Archive", "archive"), folder("All Mail", "all"), folder("Spam", "junk"),
      folder("Trash", "trash"), folder("Deleted Items", "trash"), folder("Work", "custom"), folder("Old Inbox", "inbox"),
    ];
    const underMail = mailRows(folders).flatMap((row) => (row.folder ? [row.folder.path] : []));
    const underFolders = folderRows(folders).map((f) => f.path);
    expect(underMail).toEqual(["INBOX", "Sent", "Drafts", "Archive", "Trash"]);
    expect(underFolders).toEqual(["Flagged", "Sent Items", "All Mail", "Spam", "Deleted Items", "Work", "Old Inbox"]);
    expect([...underMail, ...underFolders].sort()).toEqual(folders.map((f) => f.path).sort());
  });

  it("keeps an all-mail folder under MAIL when there is no archive", () => {
    expect(folderRows([folder("INBOX", "inbox"), folder("All Mail", "all"), folder("Starred", "flagged")]).map((f) => f.path)).toEqual(["Starred"]);
  });
});
