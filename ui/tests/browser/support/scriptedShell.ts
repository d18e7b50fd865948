// A stand-in for the desktop shell's bridge, run inside the page before it
// loads: one account whose inbox holds `rows` cached messages and `older`
// more on the server. Refresh calls wait until the test answers them through
// window.__shell, so the test decides when and with what a refresh lands.

export interface ShellOptions {
  rows: number;
  older: number;
  /** The page's idea of now, so the day groups are known. */
  now: number;
  /** The folder shown at start: the inbox, or an empty archive beside it. */
  startIn?: "INBOX" | "Archive";
}

export interface ShellControl {
  calls: string[];
  /** When the cached messages were last handed to the page (performance.now()). */
  handedOver: number;
  /** Refresh calls not answered yet. */
  pendingRefreshes(): number;
  /** Answers every pending refresh with the folder as it is then (fresh records, as the core sends them). */
  answerRefresh(): void;
  /** Puts new messages at the top of the inbox, as mail arriving on the server. */
  arrive(count: number): void;
  /** Flips the read flag of the message with this UID on the server. */
  flipRead(uid: number): void;
  /** Removes the message with this UID from the server, as another client would. */
  expunge(uid: number): void;
  /** Holds every message opened from now on until `releaseMessages`. */
  holdMessages(): void;
  releaseMessages(): void;
}

declare global {
  interface Window {
    __shell: ShellControl;
  }
}

/** Runs in the page: keep it free of anything from the module around it. */
export function installScriptedShell({ rows, older, now, startIn = "INBOX" }: ShellOptions): void {
  const MINUTE = 60_000;
  const summary = (uid: number) => ({
    uid,
    folder: "INBOX",
    subject: `Subject ${uid}`,
    fromName: `Sender ${uid % 97}`,
    fromEmail: `sender${uid % 97}@mail.example`,
    to: [{ name: "", email: "ada@mail.example" }],
    preview: `Preview of message ${uid}`,
    // One message every 37 minutes going back, so the list spans many day groups.
    date: now - (rows + older - uid) * 37 * MINUTE,
    internalDate: now - (rows + older - uid) * 37 * MINUTE,
    size: 2048,
    isRead: uid % 4 !== 0,
    isStarred: uid % 29 === 0,
    hasAttachments: uid % 11 === 0,
    hasBody: true,
    messageId: `m${uid}@mail.example`,
  });
  // Newest first, as the core lists them; UIDs grow with the date.
  let inbox = Array.from({ length: rows + older }, (_, i) => summary(rows + older - i));
  let nextUid = rows + older + 1;
  const folders = () => [
    { path: "INBOX", name: "Inbox", kind: "inbox", delimiter: "/", unread: 0, total: inbox.length, uidValidity: 1 },
    { path: "Archive", name: "Archive", kind: "archive", delimiter: "/", unread: 0, total: 0, uidValidity: 1 },
  ];
  const account = {
    id: "acc-1", label: "ada@mail.example", displayName: "Ada Quill", email: "ada@mail.example", provider: "custom",
    color: "#3f9d80", signature: "", imap: { host: "imap.mail.example", port: 993, security: "tls" },
    smtp: { host: "smtp.mail.example", port: 465, security: "tls" }, imapUsername: "ada", smtpUsername: "ada",
    sentFolder: "", draftsFolder: "", archiveFolder: "", trashFolder: "",
  };
  const settings = {
    theme: "light", accent: "#df6155", density: "comfortable", markReadOnOpen: false, autoRefreshMinutes: 2,
    lastAccountId: "acc-1", lastFolder: startIn,
  };
  const copy = <T,>(value: T): T => JSON.parse(JSON.stringify(value));
  /** The newest `limit` of what the cache holds: the rows at start and what arrived since. */
  const cached = (limit = Infinity) => copy(inbox.slice(0, Math.min(limit, rows + (nextUid - rows - older - 1))));
  let nextInbox: unknown[] | undefined;
  // The starred view mixes folders whose UIDs repeat: the newest inbox message has a namesake in the archive.
  const newest = rows + older;
  const archived = [newest, newest - 1].map((uid) => ({ ...summary(uid), folder: "Archive", subject: `Archived ${uid}`, date: summary(uid).date - 1, isStarred: true }));
  const starred = () => copy([{ ...inbox[0], isStarred: true }, ...archived, { ...inbox[1], isStarred: true }].sort((a, b) => b.date - a.date || b.uid - a.uid));
  let held: (() => void)[] | null = null;
  const refreshes: (() => void)[] = [];
  const calls: string[] = [];
  /** The check a refresh answers for rows from `from` up: the inbox's UIDs there, as runs. */
  const loadedCheck = (from: number) => {
    const runs = (keep: (m: (typeof inbox)[number]) => boolean) => {
      const found: [number, number][] = [];
      for (const m of [...inbox].reverse()) {
        if (m.uid < from || !keep(m)) continue;
        const last = found[found.length - 1];
        if (last && last[1] === m.uid - 1) last[1] = m.uid;
        else found.push([m.uid, m.uid]);
      }
      return found;
    };
    return { from, present: runs(() => true), unread: runs((m) => !m.isRead), starred: runs((m) => m.isStarred) };
  };

  const answers: Record<string, (args: Record<string, any>) => unknown> = {
    bootstrap: () => ({ accounts: [account], settings, version: "0.1.0", platform: "linux" }),
    get_cached_folders: () => folders(),
    get_cached_messages: ({ payload }) => {
      // The inbox's copy is made while another folder opens, so timing the inbox times the page alone.
      const list = payload.folder === "INBOX" ? (nextInbox ?? cached()) : [];
      nextInbox = payload.folder === "INBOX" ? undefined : cached();
      window.__shell.handedOver = performance.now();
      return list;
    },
    remember_selection: () => null,
    set_flag: () => null,
    get_message: ({ payload }) => {
      const found = [...inbox, ...archived].find((m) => m.uid === payload.uid && m.folder === payload.folder)!;
      const answer = { ...copy(found), cc: [], bcc: [], replyTo: [], html: null, text: found.preview, attachments: [], inReplyTo: null, references: [] };
      const waiting = held;
      return waiting ? new Promise((resolve) => waiting.push(() => resolve(answer))) : answer;
    },
    get_starred: () => starred(),
    load_older: ({ payload }) => copy(inbox.filter((m) => m.uid < payload.beforeUid).slice(0, payload.limit ?? 60)),
    "plugin:window|is_maximized": () => false,
  };
  window.__QUIBEL__ = {
    invoke(name: string, args: Record<string, any>) {
      calls.push(name);
      if (name === "refresh") {
        return new Promise((resolve) => {
          refreshes.push(() =>
            resolve({
              account,
              folders: folders(),
              messages: args.payload.folder === "INBOX" ? cached(400) : [],
              folder: args.payload.folder,
              syncedAt: Date.now(),
              cacheReset: false,
              ...(args.payload.folder === "INBOX" && args.payload.lowestLoadedUid != null ? { loaded: loadedCheck(args.payload.lowestLoadedUid) } : {}),
            }),
          );
        });
      }
      const answer = answers[name];
      return answer ? Promise.resolve(answer(args)) : Promise.reject(`Command ${name} not found`);
    },
  };
  window.__shell = {
    calls,
    handedOver: 0,
    pendingRefreshes: () => refreshes.length,
    answerRefresh: () => refreshes.splice(0).forEach((answer) => answer()),
    arrive(count) {
      const fresh = Array.from({ length: count }, () => ({ ...summary(nextUid), date: Date.now(), internalDate: Date.now(), uid: nextUid++ }));
      inbox = [...fresh.reverse(), ...inbox];
      nextInbox = undefined;
    },
    holdMessages() {
      held = [];
    },
    releaseMessages() {
      const waiting = held ?? [];
      held = null;
      waiting.forEach((answer) => answer());
    },
    expunge(uid) {
      inbox = inbox.filter((m) => m.uid !== uid);
      nextInbox = undefined;
    },
    flipRead(uid) {
      inbox = inbox.map((m) => (m.uid === uid ? { ...m, isRead: !m.isRead } : m));
      nextInbox = undefined;
    },
  };
}
