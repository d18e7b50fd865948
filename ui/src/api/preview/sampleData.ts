// Built-in sample mail for preview mode. Every person and domain here is made up.
import type { Account, AttachmentInfo, Contact, Folder, MessageDetail, MessageSummary, Settings } from "../types";
import { escapeHtml } from "../../lib/format";

export const SAMPLE_EMAIL = "elin@sorvat-post.example";

export const sampleAccount: Account = {
  id: "5f0c2a8e-7d41-4b6a-9c3e-2b8f1d6a0e47",
  label: SAMPLE_EMAIL,
  displayName: "Elin Sorvat",
  email: SAMPLE_EMAIL,
  provider: "custom",
  color: "#df6155",
  signature: "Elin Sorvat\nStudio lead, Sorvat & Pell\nsorvat-post.example",
  imap: { host: "imap.sorvat-post.example", port: 993, security: "tls" },
  smtp: { host: "smtp.sorvat-post.example", port: 465, security: "tls" },
  imapUsername: SAMPLE_EMAIL,
  smtpUsername: SAMPLE_EMAIL,
  sentFolder: "Sent",
  draftsFolder: "Drafts",
  archiveFolder: "Archive",
  trashFolder: "Trash",
};

export const sampleSettings: Settings = {
  theme: "light",
  accent: "#df6155",
  density: "comfortable",
  markReadOnOpen: true,
  autoRefreshMinutes: 2,
  lastAccountId: sampleAccount.id,
  lastFolder: "INBOX",
};

const folder = (path: string, name: string, kind: string, unread: number, total: number): Folder => ({
  path,
  name,
  kind,
  delimiter: "/",
  unread,
  total,
  uidValidity: 1,
});

export const sampleFolders: Folder[] = [
  folder("INBOX", "Inbox", "inbox", 7, 15),
  folder("Sent", "Sent", "sent", 0, 36),
  folder("Drafts", "Drafts", "drafts", 0, 3),
  folder("Archive", "Archive", "archive", 0, 208),
  folder("Trash", "Trash", "trash", 0, 18),
  folder("Projects", "Projects", "custom", 2, 24),
  folder("Receipts", "Receipts", "custom", 0, 53),
  folder("Travel", "Travel", "custom", 0, 8),
];

interface SampleLetter {
  from: Contact;
  to?: Contact[];
  cc?: Contact[];
  subject: string;
  preview: string;
  /** Days back from the day the page loaded, and the local time of day. */
  day: number;
  time: [number, number];
  read?: boolean;
  starred?: boolean;
  /** Listed attachments; `true` alone marks attachments that the list does not name. */
  attachments?: Omit<AttachmentInfo, "index" | "isInline">[] | true;
  html?: string;
  messageId?: string | null;
}

const me: Contact = { name: "Elin Sorvat", email: SAMPLE_EMAIL };
const c = (name: string, email: string): Contact => ({ name, email });

const LETTERS: Record<string, SampleLetter[]> = {
  // Newest first, as the list shows them.
  INBOX: [
    {
      from: c("Mara Quellen", "mara@fennbrook-studio.example"),
      subject: "Draft layout for the spring catalogue",
      preview: "I pulled the new photography into the grid — the cover spread finally breathes.",
      day: 0, time: [9, 42], read: false, starred: true,
      attachments: [{ name: "catalogue-spread-v3.pdf", mime: "application/pdf", size: 482_113 }],
    },
    {
      from: c("Orrin Vale", "orrin@tidewater-coop.example"),
      subject: "Saturday market volunteers",
      preview: "We still need two people for the early shift. Coffee is on the co-op, as always.",
      day: 0, time: [8, 15], read: false,
      cc: [c("Tamsin Holt", "tamsin@tidewater-coop.example")],
    },
    {
      from: c("The Lantern Weekly", "letters@lantern-weekly.example"),
      subject: "This week: slow mornings and quick bread",
      preview: "Five small rituals for calmer mornings, a no-knead loaf and the reading list.",
      day: 0, time: [6, 30], read: false,
      html: `<div style="max-width:560px;margin:0 auto;font-family:Georgia,serif;color:#2f2a2c">
<h1 style="font-size:26px;margin:0 0 12px">Slow mornings, quick bread</h1>
<p>Good morning. This week we collected five small rituals readers swear by, from a window left open for ten minutes to a notebook kept by the kettle.</p>
<h2 style="font-size:18px">The no-knead loaf</h2>
<img src="https://images.lantern-weekly.example/loaf.jpg" width="560" height="240">
<p>Flour, water, salt, a pinch of yeast and a night of patience. That is the whole recipe.</p>
<table style="width:100%;border-collapse:collapse"><tr><td style="padding:8px;border-bottom:1px solid #eee">Reading list</td><td style="padding:8px;border-bottom:1px solid #eee;text-align:right">4 titles</td></tr></table>
<p style="color:#8a8185;font-size:12px">You receive this letter because you signed up at lantern-weekly.example.</p>
</div>`,
    },
    {
      from: c("Ines Barrow", "ines.barrow@hollin-legal.example"),
      subject: "Lease renewal — signed copy",
      preview: "Attached is the countersigned lease. Keep it somewhere safe; I have filed ours.",
      day: 1, time: [17, 5], read: false,
      attachments: [
        { name: "lease-renewal-signed.pdf", mime: "application/pdf", size: 218_450 },
        { name: "inventory-photos.jpg", mime: "image/jpeg", size: 1_204_992 },
      ],
    },
    {
      from: c("Pell Ashgrove", "pell@sorvat-post.example"),
      subject: "Re: Studio hours over the holidays",
      preview: "Works for me. I will put the note on the door and update the answering message.",
      day: 1, time: [11, 48], read: true, starred: true,
    },
    {
      from: c("Kestrel Rail", "tickets@kestrel-rail.example"),
      subject: "Your journey on Friday",
      preview: "Coach C, seat 42. Boarding opens fifteen minutes before departure.",
      day: 2, time: [19, 20], read: false, attachments: true,
    },
    {
      from: c("Juniper Oake", "juniper@oake-ceramics.example"),
      subject: "Glaze tests are out of the kiln",
      preview: "The speckled white is lovely. The blue ran more than I hoped — photos inside.",
      day: 3, time: [14, 2], read: false,
      attachments: [{ name: "glaze-tests.jpg", mime: "image/jpeg", size: 2_310_144 }],
      html: `<p>Hi Elin,</p><p>The glaze tests came out this morning. The <strong>speckled white</strong> is lovely on the stoneware; the blue ran more than I hoped.</p><p>I would keep the white for the cups and try the blue again on the bowls with a thinner coat.</p><p>Warmly,<br>Juniper</p>`,
    },
    {
      from: c("Fennbrook Studio", "hello@fennbrook-studio.example"),
      subject: "Invoice 2041 for November",
      preview: "Thank you for your business. The November invoice is ready in your client area.",
      day: 4, time: [10, 0], read: false,
    },
    {
      from: c("Tamsin Holt", "tamsin@tidewater-coop.example"),
      subject: "Recipe swap list",
      preview: "Here is the list so far. Add yours anywhere — alphabetical order is optional.",
      day: 5, time: [21, 37], read: true,
    },
    {
      from: c("Quill & Ember Books", "news@quill-ember.example"),
      subject: "Winter reading evenings",
      preview: "Join us on Thursdays for readings by the fire. Seats are free but limited.",
      day: 6, time: [16, 12], read: true,
      html: `<div style="font-family:Helvetica,Arial,sans-serif;max-width:600px"><h1 style="font-size:24px">Winter reading evenings</h1><p>Every Thursday in December we light the fire and read aloud. Bring a book, or just bring yourself.</p><ul><li>Dec 4 — short stories</li><li>Dec 11 — poetry night</li><li>Dec 18 — letters and diaries</li></ul><p><a href="https://quill-ember.example/evenings">Reserve a seat</a></p></div>`,
    },
    {
      from: c("Dorian Klay", "dorian@klay-architects.example"),
      subject: "Site visit notes",
      preview: "Notes from Tuesday, with the measurements for the north wall and the skylight.",
      day: 9, time: [13, 25], read: true, starred: true,
      attachments: [{ name: "site-notes.bin", mime: "application/octet-stream", size: 12_288 }],
    },
    {
      from: c("Wren Mallory", "wren@mallory-prints.example"),
      subject: "Proofs for the letterpress cards",
      preview: "The proofs look crisp. One small thing: the second line is a hair too close.",
      day: 12, time: [9, 10], read: true,
    },
    {
      from: c("Harbour Lane Clinic", "appointments@harbourlane.example"),
      subject: "Appointment reminder",
      preview: "A reminder of your appointment next Wednesday at 10:30.",
      day: 18, time: [8, 0], read: true,
    },
    {
      from: c("Sable Fox Outfitters", "orders@sablefox.example"),
      subject: "Your order has shipped",
      preview: "Good news — your order is on its way and should arrive within three days.",
      day: 34, time: [15, 44], read: true, attachments: true,
      html: `<table style="width:100%;max-width:560px;font-family:Arial,sans-serif"><tr><td><h2 style="margin:0 0 8px">Your order is on its way</h2><p>Order 7731 left our workshop this morning and should arrive within three days.</p><p style="font-size:12px;color:#888">Sable Fox Outfitters, 12 Fern Row, Northbay</p></td></tr></table>`,
    },
    {
      from: c("Mara Quellen", "mara@fennbrook-studio.example"),
      subject: "Kick-off for the catalogue",
      preview: "",
      day: 47, time: [10, 30], read: true,
    },
  ],
  Sent: [
    {
      from: me, to: [c("Pell Ashgrove", "pell@sorvat-post.example")],
      subject: "Studio hours over the holidays",
      preview: "Shall we close from the 24th to the 2nd? I can cover the week after.",
      day: 1, time: [10, 12], read: true,
    },
    {
      from: me, to: [c("Mara Quellen", "mara@fennbrook-studio.example")],
      subject: "Re: Draft layout for the spring catalogue",
      preview: "Lovely work. Could we try the cover with a warmer paper tone?",
      day: 3, time: [16, 40], read: true,
    },
    {
      from: me, to: [c("Juniper Oake", "juniper@oake-ceramics.example")],
      subject: "Cups for the studio",
      preview: "Twelve cups in the speckled white, if the kiln is kind.",
      day: 8, time: [12, 5], read: true,
    },
  ],
  Drafts: [
    {
      from: me, to: [c("Orrin Vale", "orrin@tidewater-coop.example")],
      subject: "Re: Saturday market volunteers",
      preview: "Count me in for the early shift. I can bring",
      day: 0, time: [8, 40], read: true, messageId: null,
    },
  ],
  Archive: [
    {
      from: c("Tidewater Co-op", "board@tidewater-coop.example"),
      subject: "Annual meeting minutes",
      preview: "The minutes of this year's meeting, with thanks to everyone who came.",
      day: 60, time: [18, 0], read: true,
      html: `<h2>Annual meeting</h2><p>Thank you to the forty members who came. We agreed to extend the market hours in summer and to paint the shed.</p><p>The full minutes are kept at the co-op office.</p>`,
    },
  ],
  Projects: [
    {
      from: c("Dorian Klay", "dorian@klay-architects.example"),
      subject: "Skylight options",
      preview: "Three options for the skylight, with rough costs. I lean towards the second.",
      day: 2, time: [9, 55], read: false,
      attachments: [{ name: "skylight-options.pdf", mime: "application/pdf", size: 730_112 }],
    },
    {
      from: c("Wren Mallory", "wren@mallory-prints.example"),
      subject: "Paper samples",
      preview: "A photo of the five paper samples side by side, in daylight.",
      day: 5, time: [15, 20], read: false,
      attachments: [{ name: "paper-samples.jpg", mime: "image/jpeg", size: 1_650_000 }],
    },
  ],
};

const FIRST_UID: Record<string, number> = { INBOX: 1200, Sent: 2100, Drafts: 3100, Archive: 4100, Projects: 5100 };

/** Short texts behind some attachment names; the rest get a generated line. */
export const sampleAttachmentTexts: Record<string, string> = {
  "catalogue-spread-v3.pdf": "Spring catalogue, spread 3 of 12.\nCover: warm paper, photograph by the studio.",
  "lease-renewal-signed.pdf": "Lease renewal, countersigned by both parties.",
  "site-notes.bin": "North wall 6.42 m. Skylight opening 1.2 by 0.9 m.",
};

function localTime(loadedAt: Date, day: number, [hour, minute]: [number, number]): number {
  return new Date(loadedAt.getFullYear(), loadedAt.getMonth(), loadedAt.getDate() - day, hour, minute).getTime();
}

function templateBody(letter: SampleLetter): string {
  const first = letter.preview || "This is a preview of the message.";
  const second = letter.preview ? "Thanks for taking a look — more detail to follow." : "";
  const sender = letter.from.name || letter.from.email;
  return `<p>${escapeHtml(first)}</p><p>${escapeHtml(second)}</p><p>— ${escapeHtml(sender)}</p>`;
}

/** The body's text: every tag a blank, white space collapsed. */
export function flattenHtml(html: string): string {
  return html.replace(/<[^>]*>/g, " ").replace(/\s+/g, " ").trim();
}

export interface SampleMail {
  messages: Record<string, MessageSummary[]>;
  details: Record<string, MessageDetail>;
  attachments: Record<string, AttachmentInfo[]>;
}

/** Builds the sample mail with dates counted back from `loadedAt`. */
export function buildSampleMail(loadedAt: Date): SampleMail {
  const mail: SampleMail = { messages: {}, details: {}, attachments: {} };
  let idSeed = 0;
  for (const [path, letters] of Object.entries(LETTERS)) {
    const list: MessageSummary[] = [];
    letters.forEach((letter, position) => {
      const uid = FIRST_UID[path] + (letters.length - 1 - position);
      const date = localTime(loadedAt, letter.day, letter.time);
      const listed = Array.isArray(letter.attachments) ? letter.attachments : [];
      const html = letter.html ?? templateBody(letter);
      const summary: MessageSummary = {
        uid,
        folder: path,
        subject: letter.subject,
        fromName: letter.from.name,
        fromEmail: letter.from.email,
        to: letter.to ?? [me],
        preview: letter.preview,
        date,
        internalDate: date,
        size: 2_400 + html.length + listed.reduce((sum, a) => sum + a.size, 0),
        isRead: letter.read ?? true,
        isStarred: letter.starred ?? false,
        hasAttachments: letter.attachments != null,
        hasBody: true,
        messageId: letter.messageId === null ? null : `sample-${++idSeed}@sorvat-post.example`,
      };
      const key = `${path}:${uid}`;
      const infos = listed.map((a, index) => ({ index, ...a, isInline: false }));
      if (infos.length) mail.attachments[key] = infos;
      mail.details[key] = {
        ...summary,
        cc: letter.cc ?? [],
        bcc: [],
        replyTo: [],
        html,
        text: flattenHtml(html),
        attachments: infos,
        inReplyTo: null,
        references: [],
      };
      list.push(summary);
    });
    mail.messages[path] = list;
  }
  return mail;
}
