// Small pure routines shared by the views and the store: dates, sizes, counts,
// names, avatar colours, HTML escaping and text/HTML conversion. Locale and
// time zone are the web view's own; nothing here chooses one.
import type { Contact, MessageSummary } from "../api/types";

const DAY_MS = 86_400_000;

function startOfDay(time: number): number {
  const d = new Date(time);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
}

/** Whole days between today and the day of `time`; rounding absorbs 23- and 25-hour days. */
export function dayDistance(time: number, now = Date.now()): number {
  return Math.round((startOfDay(now) - startOfDay(time)) / DAY_MS);
}

export function formatListTime(time: number, now = Date.now()): string {
  const days = dayDistance(time, now);
  const date = new Date(time);
  if (days <= 0) return date.toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" });
  if (days === 1) return "Yesterday";
  if (days <= 6) return date.toLocaleDateString(undefined, { weekday: "short" });
  return date.toLocaleDateString(undefined, { month: "short", day: "numeric" });
}

export function formatFullDate(time: number): string {
  return new Date(time).toLocaleString(undefined, {
    weekday: "short",
    month: "short",
    day: "numeric",
    hour: "numeric",
    minute: "2-digit",
  });
}

export function dayGroupLabel(time: number, now = Date.now()): string {
  const days = dayDistance(time, now);
  if (days <= 0) return "Today";
  if (days === 1) return "Yesterday";
  if (days <= 6) return "Earlier this week";
  if (days <= 29) return "Earlier this month";
  return new Date(time).toLocaleDateString(undefined, { month: "long", year: "numeric" });
}

export interface DayGroup {
  label: string;
  messages: MessageSummary[];
}

export function groupByDay(messages: readonly MessageSummary[], now = Date.now()): DayGroup[] {
  const groups: DayGroup[] = [];
  for (const message of messages) {
    const label = dayGroupLabel(message.date, now);
    const last = groups[groups.length - 1];
    if (last && last.label === label) last.messages.push(message);
    else groups.push({ label, messages: [message] });
  }
  return groups;
}

export function formatSize(bytes: number | null | undefined): string {
  if (!bytes) return "0 B";
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1_048_576) return `${Math.round(bytes / 1024)} KB`;
  const mb = bytes / 1_048_576;
  return bytes < 10_485_760 ? `${mb.toFixed(1)} MB` : `${Math.round(mb)} MB`;
}

export function formatCount(value: number): string {
  return new Intl.NumberFormat(undefined, { useGrouping: true }).format(value);
}

export function formatSyncedAgo(time: number | null | undefined, now = Date.now()): string {
  if (time == null) return "Not synced yet";
  const s = Math.max(0, Math.floor((now - time) / 1000));
  if (s < 10) return "Synced just now";
  if (s < 60) return `Synced ${s}s ago`;
  const m = Math.floor(s / 60);
  if (m < 60) return `Synced ${m}m ago`;
  const h = Math.floor(m / 60);
  if (h < 24) return `Synced ${h}h ago`;
  return `Synced ${Math.floor(h / 24)}d ago`;
}

export function senderName(from: { fromName?: string | null; fromEmail?: string | null }): string {
  const name = (from.fromName ?? "").trim();
  if (name) return name;
  const email = (from.fromEmail ?? "").trim();
  if (email) return email.split("@")[0].replace(/[._-]/g, " ");
  return "Unknown sender";
}

export function initials(name: string | null | undefined): string {
  const words = (name ?? "").trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return "?";
  if (words.length === 1) return Array.from(words[0]).slice(0, 2).join("").toUpperCase();
  const first = Array.from(words[0])[0];
  const last = Array.from(words[words.length - 1])[0];
  return (first + last).toUpperCase();
}

export const avatarPalette: ReadonlyArray<{ background: string; foreground: string }> = [
  { background: "#f4e1dc", foreground: "#8f493e" },
  { background: "#e5e2f7", foreground: "#5c4f9c" },
  { background: "#dfeee7", foreground: "#3b6f5b" },
  { background: "#f3ead8", foreground: "#8b6832" },
  { background: "#e1ebf3", foreground: "#38637e" },
  { background: "#f2e2ed", foreground: "#8d4b75" },
  { background: "#e9e8e1", foreground: "#686554" },
];

export function avatarColors(key: string): { background: string; foreground: string } {
  let h = 0;
  for (let i = 0; i < key.length; i++) h = (Math.imul(h, 31) + key.charCodeAt(i)) >>> 0;
  return { ...avatarPalette[h % avatarPalette.length] };
}

export function escapeHtml(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
}

export function textToHtml(text: string): string {
  const linked = escapeHtml(text)
    .replace(/https?:\/\/[^\s<]+/g, (url) => `<a href="${url}" target="_blank" rel="noopener noreferrer">${url}</a>`)
    .replace(/\n/g, "<br>");
  return `<div style="white-space:pre-wrap;font-size:15px;line-height:1.8;color:#2e292d">${linked}</div>`;
}

export function htmlToText(html: string): string {
  if (typeof document === "undefined" || typeof DOMParser === "undefined") return html.replace(/<[^>]*>/g, " ");
  // A parsed document is inert: nothing in it loads or runs while we read it.
  const body = new DOMParser().parseFromString(html, "text/html").body;
  const text = body.innerText || body.textContent || "";
  return text.replace(/\u00a0/g, " ").replace(/\n{3,}/g, "\n\n").trim();
}

export function firstContactLabel(contacts: readonly Contact[], fallback = "me"): string {
  const first = contacts[0];
  if (!first) return fallback;
  return first.name.trim() || first.email || fallback;
}

export function isEditableTarget(target: EventTarget | null): boolean {
  if (!target || !(target instanceof Element)) return false;
  const tag = target.tagName.toLowerCase();
  if (tag === "input" || tag === "textarea" || tag === "select") return true;
  if (target instanceof HTMLElement && target.isContentEditable) return true;
  return target.closest('[contenteditable="true"], .compose-editor, [role="textbox"]') != null;
}

export function modifierKeyLabel(): string {
  const nav = typeof navigator === "undefined" ? undefined : navigator;
  const data = (nav as (Navigator & { userAgentData?: { platform?: string } }) | undefined)?.userAgentData;
  const platform = data?.platform || nav?.platform || "";
  return /mac/i.test(platform) ? "⌘" : "Ctrl";
}
