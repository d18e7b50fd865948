import { afterEach, describe, expect, it, vi } from "vitest";
import { applyTheme, mixColor, parseHexColor, relativeLuminance, resolveTheme, safeAccent } from "../../src/lib/theme";

const root = () => document.documentElement;
const variable = (name: string) => root().style.getPropertyValue(name);

function theme(accent: string, extra: Partial<{ theme: string; density: string }> = {}) {
  applyTheme({ theme: "light", density: "comfortable", accent, ...extra });
}

afterEach(() => {
  root().removeAttribute("style");
  vi.restoreAllMocks();
});

describe("applyTheme", () => {
  it("derives the accent set of the default accent", () => {
    document.head.innerHTML = '<meta name="theme-color" content="#ffffff">';
    theme("#df6155", { theme: "dark", density: "compact" });
    expect(root().dataset).toMatchObject({ theme: "dark", density: "compact", accent: "#df6155" });
    expect(variable("--accent")).toBe("#df6155");
    expect(variable("--accent-rgb")).toBe("223, 97, 85");
    expect(variable("--accent-strong")).toBe("#b75046");
    expect(variable("--accent-deep")).toBe("#98423a");
    expect(variable("--accent-soft")).toBe("rgba(223, 97, 85, 0.11)");
    expect(variable("--accent-soft-strong")).toBe("rgba(223, 97, 85, 0.19)");
    expect(variable("--accent-contrast")).toBe("#ffffff");
    expect(document.querySelector('meta[name="theme-color"]')!.getAttribute("content")).toBe("#17141d");
  });

  it("gives a light accent the dark contrast colour", () => {
    theme("#ffffff");
    expect(variable("--accent-contrast")).toBe("#201a1d");
  });

  it("keeps a three-digit accent as stored but derives the default channels", () => {
    theme("#fff");
    expect(root().dataset.accent).toBe("#fff");
    expect(variable("--accent")).toBe("#fff");
    expect(variable("--accent-rgb")).toBe("223, 97, 85");
  });

  // Settings are read from a file the user can edit: no accent may yield NaN
  // colours, and nothing but a hex colour reaches a style value.
  it.each(["#12345g", "#df61551", "df6155", "", "url(https://img.example/t.png)", "red;background:url(x)"])(
    "treats the accent %j as the default for every derived variable",
    (accent) => {
      theme(accent);
      expect(variable("--accent-rgb")).toBe("223, 97, 85");
      expect(variable("--accent-strong")).toBe("#b75046");
      expect(variable("--accent-contrast")).toBe("#ffffff");
      expect(root().getAttribute("style")).not.toMatch(/NaN|url\(/);
      expect(variable("--accent")).toMatch(/^#[0-9a-fA-F]{3,8}$/);
    },
  );

  it("follows the system query only for the system theme", () => {
    const matchMedia = vi.spyOn(window, "matchMedia").mockImplementation(
      (query: string) => ({ matches: query === "(prefers-color-scheme: dark)", media: query }) as MediaQueryList,
    );
    expect(resolveTheme({ theme: "system" })).toBe("dark");
    expect(resolveTheme({ theme: "light" })).toBe("light");
    expect(resolveTheme({ theme: "Dark" })).toBe("dark");
    matchMedia.mockImplementation((query: string) => ({ matches: false, media: query }) as MediaQueryList);
    expect(resolveTheme({ theme: "Dark" })).toBe("light");
  });
});

describe("colour helpers", () => {
  it("lets only #rrggbb into a style text", () => {
    expect(["#ABCDEF", "#abc", "#abcdef0", "</style><script>", "#12345g"].map(safeAccent)).toEqual([
      "#ABCDEF",
      "#df6155",
      "#df6155",
      "#df6155",
      "#df6155",
    ]);
  });

  it("parses, mixes and measures colours", () => {
    expect(parseHexColor("#0A7fFf")).toEqual([10, 127, 255]);
    expect(mixColor([10, 127, 255], [255, 255, 255], 0.5)).toBe("#85bfff");
    expect(relativeLuminance([255, 255, 255])).toBeCloseTo(1);
    expect(relativeLuminance([0, 0, 0])).toBe(0);
  });
});
