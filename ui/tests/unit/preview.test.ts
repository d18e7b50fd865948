import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createPreviewBackend, createPreviewState, type PreviewState } from "../../src/api/preview/previewBackend";
import { sampleAccount } from "../../src/api/preview/sampleData";
import type { BackendApi, ComposeDraft } from "../../src/api/types";

let state: PreviewState;
let api: BackendApi;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date(2026, 5, 17, 12, 0));
  state = createPreviewState(new Date());
  api = createPreviewBackend(state);
});
afterEach(() => vi.useRealTimers());

/** Runs a preview call through its delay. */
async function settle<T>(promise: Promise<T>): Promise<T> {
  await vi.advanceTimersByTimeAsync(1_000);
  return promise;
}

const A = sampleAccount.id;
const draft = (overrides: Partial<ComposeDraft> = {}): ComposeDraft => ({
  to: ["ada@quill.example"], cc: ["bo@quill.example"], bcc: [], subject: "", text: "Hello there", html: "<p>Hello there</p>",
  attachments: [{ name: "notes.txt", mime: "text/plain", data: "aGVsbG8=" }], inReplyTo: "m1@x.example", references: ["m1@x.example"],
  ...overrides,
});

describe("sample data", () => {
  it("agrees with its folders and uses made-up domains only", () => {
    const counts = Object.fromEntries(Object.entries(state.messages).map(([path, list]) => [path, list.length]));
    expect(counts).toEqual({ INBOX: 15, Sent: 3, Drafts: 1, Archive: 1, Projects: 2 });
    for (const f of state.folders.filter((f) => f.path === "INBOX" || f.path === "Projects")) {
      expect(state.messages[f.path].filter((m) => !m.isRead).length).toBe(f.unread);
    }
    expect(state.messages.INBOX.map((m) => m.uid)).toEqual(Array.from({ length: 15 }, (_, i) => 1214 - i));
    for (const list of Object.values(state.messages)) {
      expect([...list].sort((a, b) => b.date - a.date)).toEqual(list);
    }
    expect(state.messages.Drafts[0].messageId).toBeNull();
    const addresses = JSON.stringify(state).match(/[\w.-]+@[\w.-]+/g) ?? [];
    expect(addresses.every((a) => a.endsWith(".example"))).toBe(true);
  });

  it("spans today, yesterday, this week and older", () => {
    const now = Date.now();
    const days = new Set(state.messages.INBOX.map((m) => Math.floor((now - m.date) / 86_400_000)));
    expect([...days].some((d) => d === 0) && [...days].some((d) => d >= 30)).toBe(true);
  });
});

describe("preview back end", () => {
  it("answers bootstrap after its delay, as the web preview", async () => {
    let answered = false;
    const pending = api.bootstrap().then((b) => ((answered = true), b));
    await vi.advanceTimersByTimeAsync(150);
    expect(answered).toBe(false);
    await vi.advanceTimersByTimeAsync(20);
    const boot = await pending;
    expect(boot).toMatchObject({ version: "0.1.0", platform: "web-preview" });
    expect(boot.accounts.map((a) => a.id)).toEqual([A]);
    boot.accounts[0].label = "changed";
    expect(state.accounts[0].label).not.toBe("changed");
  });

  it("fails with the three fixed sentences as error objects", async () => {
    const missing = api.getMessage(A, "INBOX", 1).catch((e) => e);
    const attachment = api.getAttachment(A, "INBOX", 1214, 9).catch((e) => e);
    state.folders = [];
    const refresh = api.refresh(A, "INBOX").catch((e) => e);
    const errors = await settle(Promise.all([missing, attachment, refresh]));
    expect(errors.map((e) => e instanceof Error && e.message)).toEqual([
      "That message could not be opened.",
      "That attachment is no longer available.",
      "No mail folders were returned.",
    ]);
  });

  it("refreshes the folder named without regard to case, else the inbox", async () => {
    expect((await settle(api.refresh(A, "projects"))).folder).toBe("Projects");
    const fallback = await settle(api.refresh("nobody", "Nowhere"));
    expect(fallback.folder).toBe("INBOX");
    expect(fallback.account.id).toBe(A);
    expect(fallback.messages).toHaveLength(15);
  });

  it("moves a message to a free UID below 100,000, even when the clock's UID is taken", async () => {
    // When the move runs, after its 150 ms, the clock modulo 100,000 is an inbox UID in use.
    vi.setSystemTime(1_800_000_001_209 - 150);
    const [moved] = state.messages.Projects;
    await settle(api.moveMessage(A, "Projects", moved.uid, "INBOX"));
    const inbox = state.messages.INBOX;
    const uids = inbox.map((m) => m.uid);
    expect(new Set(uids).size).toBe(uids.length);
    expect(inbox[0].subject).toBe(moved.subject);
    expect(inbox[0].uid).toBeLessThan(100_000);
    expect(inbox.find((m) => m.uid === 1209)?.subject).not.toBe(moved.subject);
    const gone = await settle(api.getMessage(A, "Projects", moved.uid).catch((e: Error) => e.message));
    expect(gone).toBe("That message could not be opened.");
    expect((await settle(api.getMessage(A, "INBOX", inbox[0].uid))).subject).toBe(moved.subject);
    const counts = Object.fromEntries(state.folders.map((f) => [f.path, [f.unread, f.total]]));
    expect(counts.Projects).toEqual([1, 23]);
    expect(counts.INBOX).toEqual([7, 16]);
  });

  it("files a sent message under a UID not in use", async () => {
    vi.setSystemTime(1_800_000_002_102 - 800);
    await settle(api.sendMessage(A, draft()));
    const sent = state.messages.Sent;
    expect(new Set(sent.map((m) => m.uid)).size).toBe(4);
    expect(sent[0]).toMatchObject({
      folder: "Sent", subject: "(No subject)", fromEmail: sampleAccount.email, to: [{ name: "", email: "ada@quill.example" }],
      preview: "Hello there", isRead: true, hasAttachments: true, messageId: null, size: "<p>Hello there</p>".length,
    });
    const detail = await settle(api.getMessage(A, "Sent", sent[0].uid));
    expect(detail.cc).toEqual([{ name: "", email: "bo@quill.example" }]);
    expect(detail.attachments).toEqual([{ index: 0, name: "notes.txt", mime: "text/plain", size: 6, isInline: false }]);
    expect(detail.inReplyTo).toBe("m1@x.example");
    expect(state.folders.find((f) => f.path === "Sent")!.total).toBe(37);
  });

  it("shows a starred message in the starred list and under the starred key", async () => {
    const target = state.messages.Archive[0];
    await settle(api.setFlag(A, "Archive", target.uid, "starred", true));
    const starred = await settle(api.getStarred(A));
    const viaKey = await settle(api.getCachedMessages(A, "__starred__"));
    expect(starred.some((m) => m.uid === target.uid && m.folder === "Archive")).toBe(true);
    expect(viaKey).toEqual(starred);
    expect([...starred].sort((a, b) => b.date - a.date)).toEqual(starred);
  });

  it("counts unread again after a read change and a permanent deletion", async () => {
    const unread = state.messages.INBOX.find((m) => !m.isRead)!;
    await settle(api.setFlag(A, "INBOX", unread.uid, "read", true));
    expect(state.folders[0].unread).toBe(6);
    expect(state.details[`INBOX:${unread.uid}`].isRead).toBe(true);
    const other = state.messages.INBOX.find((m) => !m.isRead)!;
    await settle(api.deleteForever(A, "INBOX", other.uid));
    expect([state.folders[0].unread, state.folders[0].total]).toEqual([5, 14]);
  });

  it("saves a new account and edits one keeping its colour and folders", async () => {
    const input = {
      id: null, displayName: "", email: "bo@quill.example", provider: "", signature: "",
      imap: { host: "imap.quill.example", port: 993, security: "tls" as const },
      smtp: { host: "smtp.quill.example", port: 465, security: "tls" as const },
      imapUsername: "bo", smtpUsername: "bo", password: "pw",
    };
    const added = await settle(api.saveAccount(input));
    const bo = added.accounts[1];
    expect(bo).toMatchObject({ label: "bo@quill.example", displayName: "bo", provider: "custom", sentFolder: "Sent" });
    expect(added.settings).toMatchObject({ lastAccountId: bo.id, lastFolder: "INBOX" });
    state.accounts[1].color = "#3f9d80";
    state.accounts[1].trashFolder = "Bin";
    const edited = await settle(api.saveAccount({ ...input, id: bo.id, displayName: "Bo" }));
    expect(edited.accounts).toHaveLength(2);
    expect(edited.accounts[1]).toMatchObject({ displayName: "Bo", color: "#3f9d80", trashFolder: "Bin" });
    const removed = await settle(api.deleteAccount(bo.id));
    expect(removed.settings.lastAccountId).toBe(A);
    expect((await settle(api.deleteAccount(A))).settings.lastAccountId).toBeNull();
  });

  it("serves attachment contents, with a generated text where none is stored", async () => {
    const key = Object.keys(state.attachments).find((k) => state.attachments[k].some((a) => a.name === "glaze-tests.jpg"))!;
    const [folderPath, uid] = key.split(":");
    const content = await settle(api.getAttachment(A, folderPath, Number(uid), 0));
    const text = new TextDecoder().decode(Uint8Array.from(atob(content.data), (c) => c.charCodeAt(0)));
    expect(text).toBe("glaze-tests.jpg\n\nQuibel demo attachment for image/jpeg.");
  });

  it("downloads a saved attachment under the last segment of the path", async () => {
    const clicked: [string, string][] = [];
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push([this.download, this.href]);
    });
    expect(await api.saveAttachment("C:\\Users\\ada\\report.pdf", "QUJD")).toBe("C:\\Users\\ada\\report.pdf");
    await api.saveAttachment("/tmp/dir/", "QUJD");
    expect(clicked).toEqual([
      ["report.pdf", "data:application/octet-stream;base64,QUJD"],
      ["attachment", "data:application/octet-stream;base64,QUJD"],
    ]);
  });
});
