// Small pure routines shared by the views and the store: dates, sizes, counts,
// names, avatar colours, HTML escaping and text/HTML conversion. Locale and
// time zone are the web view's own; nothing here chooses one.
import type { Contact, MessageSummary } from "../api/types";

const DAY_MS = 86_400_000;

// Made once: building a formatter costs far more than using it, and the list
// formats a date for every row it shows.
function cachedFormat(options: Intl.DateTimeFormatOptions): (time: number) => string {
  let format: Intl.DateTimeFormat | undefined;
  return (time) => {
    // A formatter refuses an invalid date; the locale methods it replaces said "Invalid Date".
    if (!Number.isFinite(time)) return new Date(time).toLocaleString();
    format ??= new Intl.DateTimeFormat(undefined, options);
    return format.format(time);
  };
}

const clockTime = cachedFormat({ hour: "numeric", minute: "2-digit" });
const shortWeekday = cachedFormat({ weekday: "short" });
const monthAndDay = cachedFormat({ month: "short", day: "numeric" });
const monthAndYear = cachedFormat({ month: "long", year: "numeric" });
const fullDate = cachedFormat({ weekday: "short", month: "short", day: "numeric", hour: "numeric", minute: "2-digit" });

function startOfDay(time: number): number {
  const d = new Date(time);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
}

/** Local midnight `days` calendar days before the day of `now`. */
function midnightBefore(now: number, days: number): number {
  const d = new Date(now);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() - days).getTime();
}

/** Whole days between today and the day of `time`; rounding absorbs 23- and 25-hour days. */
export function dayDistance(time: number, now = Date.now()): number {
  return Math.round((startOfDay(now) - startOfDay(time)) / DAY_MS);
}

export function formatListTime(time: number, now = Date.now()): string {
  const days = dayDistance(time, now);
  if (days <= 0) return clockTime(time);
  if (days === 1) return "Yesterday";
  if (days <= 6) return shortWeekday(time);
  return monthAndDay(time);
}

export function formatFullDate(time: number): string {
  return fullDate(time);
}

/** A day group's label and the times [from, to) that share it. */
interface DaySpan {
  label: string;
  from: number;
  to: number;
}

// The same labels as counting day distances, but as spans of time, so that
// grouping a long list compares numbers instead of building dates per message.
function daySpan(time: number, now: number): DaySpan {
  const today = midnightBefore(now, 0);
  if (!(time < today)) return { label: "Today", from: today, to: Infinity };
  const yesterday = midnightBefore(now, 1);
  if (time >= yesterday) return { label: "Yesterday", from: yesterday, to: today };
  const week = midnightBefore(now, 6);
  if (time >= week) return { label: "Earlier this week", from: week, to: yesterday };
  const month = midnightBefore(now, 29);
  if (time >= month) return { label: "Earlier this month", from: month, to: week };
  if (!Number.isFinite(time)) return { label: monthAndYear(time), from: time, to: time };
  const d = new Date(time);
  const first = new Date(d.getFullYear(), d.getMonth(), 1).getTime();
  const next = new Date(d.getFullYear(), d.getMonth() + 1, 1).getTime();
  return { label: monthAndYear(time), from: first, to: Math.min(next, month) };
}

export function dayGroupLabel(time: number, now = Date.now()): string {
  return daySpan(time, now).label;
}

/** A run of messages under one day label: `count` messages from position `start`. */
export interface DayRange {
  label: string;
  start: number;
  count: number;
}

export function dayRanges(messages: readonly Pick<MessageSummary, "date">[], now = Date.now()): DayRange[] {
  const ranges: DayRange[] = [];
  let span: DaySpan | undefined;
  for (let i = 0; i < messages.length; i++) {
    const time = messages[i].date;
    if (span && time >= span.from && time < span.to) {
      ranges[ranges.length - 1].count++;
      continue;
    }
    const next = daySpan(time, now);
    if (span && next.label === span.label) ranges[ranges.length - 1].count++;
    else ranges.push({ label: next.label, start: i, count: 1 });
    span = next;
  }
  return ranges;
}

export interface DayGroup {
  label: string;
  messages: MessageSummary[];
}

export function groupByDay(messages: readonly MessageSummary[], now = Date.now()): DayGroup[] {
  return dayRanges(messages, now).map((r) => ({ label: r.label, messages: messages.slice(r.start, r.start + r.count) }));
}

export function formatSize(bytes: number | null | undefined): string {
  if (!bytes) return "0 B";
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1_048_576) return `${Math.round(bytes / 1024)} KB`;
  const mb = bytes / 1_048_576;
  return bytes < 10_485_760 ? `${mb.toFixed(1)} MB` : `${Math.round(mb)} MB`;
}

let countFormat: Intl.NumberFormat | undefined;

export function formatCount(value: number): string {
  countFormat ??= new Intl.NumberFormat(undefined, { useGrouping: true });
  return countFormat.format(value);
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
  // By shape, not by class: an element of the letter's frame comes from another realm.
  if (!target || typeof (target as Element).closest !== "function") return false;
  const element = target as HTMLElement;
  const tag = element.tagName.toLowerCase();
  if (tag === "input" || tag === "textarea" || tag === "select") return true;
  if (element.isContentEditable) return true;
  return element.closest('[contenteditable="true"], .compose-editor, [role="textbox"]') != null;
}

export function modifierKeyLabel(): string {
  const nav = typeof navigator === "undefined" ? undefined : navigator;
  const data = (nav as (Navigator & { userAgentData?: { platform?: string } }) | undefined)?.userAgentData;
  const platform = data?.platform || nav?.platform || "";
  return /mac/i.test(platform) ? "⌘" : "Ctrl";
}
