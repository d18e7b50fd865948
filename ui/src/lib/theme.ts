// Turns the appearance settings into attributes and accent variables on the
// document's root element, which the style sheet reads.
import type { Settings } from "../api/types";

export const DEFAULT_ACCENT = "#df6155";
export const WINDOW_BACKGROUND = "#17141d";
const DEFAULT_RGB: Rgb = [223, 97, 85];
const HEX_COLOR = /^#[0-9a-fA-F]{6}$/;
const HEX_LIKE = /^#[0-9a-fA-F]{3,8}$/;

export type Rgb = [number, number, number];

/** True only for "#" and six hexadecimal digits. */
export function isHexColor(value: unknown): value is string {
  return typeof value === "string" && HEX_COLOR.test(value);
}

/** The accent as it may enter a style text: a valid "#rrggbb", else the default. */
export function safeAccent(value: unknown): string {
  return isHexColor(value) ? value : DEFAULT_ACCENT;
}

/** Channels of "#rrggbb"; anything else (read from a settings file) gives the default accent's. */
export function parseHexColor(value: string): Rgb {
  if (!isHexColor(value)) return [...DEFAULT_RGB];
  const hex = value.slice(1);
  return [0, 2, 4].map((at) => parseInt(hex.slice(at, at + 2), 16)) as Rgb;
}

export function mixColor(rgb: Rgb, target: Rgb, fraction: number): string {
  const pairs = rgb.map((v, i) => {
    const mixed = Math.min(255, Math.max(0, Math.round(v + (target[i] - v) * fraction)));
    return mixed.toString(16).padStart(2, "0");
  });
  return `#${pairs.join("")}`;
}

export function relativeLuminance(rgb: Rgb): number {
  const [r, g, b] = rgb.map((channel) => {
    const c = channel / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

export const DARK_QUERY = "(prefers-color-scheme: dark)";

export function resolveTheme(settings: Pick<Settings, "theme">): "light" | "dark" {
  if (settings.theme === "dark") return "dark";
  if (settings.theme === "light") return "light";
  const prefersDark = typeof window !== "undefined" && window.matchMedia?.(DARK_QUERY).matches;
  return prefersDark ? "dark" : "light";
}

export function applyTheme(settings: Pick<Settings, "theme" | "accent" | "density">): void {
  if (typeof document === "undefined") return;
  const root = document.documentElement;
  root.setAttribute("data-theme", resolveTheme(settings));
  root.setAttribute("data-density", String(settings.density));
  root.setAttribute("data-accent", String(settings.accent));

  const rgb = parseHexColor(settings.accent);
  const channels = rgb.join(", ");
  const black: Rgb = [0, 0, 0];
  // --accent keeps a hex text as stored ("#fff" included); anything else read
  // from a settings file could carry url() or other non-colour values.
  root.style.setProperty("--accent", HEX_LIKE.test(String(settings.accent)) ? String(settings.accent) : DEFAULT_ACCENT);
  root.style.setProperty("--accent-rgb", channels);
  root.style.setProperty("--accent-strong", mixColor(rgb, black, 0.18));
  root.style.setProperty("--accent-deep", mixColor(rgb, black, 0.32));
  root.style.setProperty("--accent-soft", `rgba(${channels}, 0.11)`);
  root.style.setProperty("--accent-soft-strong", `rgba(${channels}, 0.19)`);
  root.style.setProperty("--accent-contrast", relativeLuminance(rgb) > 0.58 ? "#201a1d" : "#ffffff");

  document.querySelector('meta[name="theme-color"]')?.setAttribute("content", WINDOW_BACKGROUND);
}
