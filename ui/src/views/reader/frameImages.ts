// Pictures in the frame document: drawn at the shape their width and height
// attributes give, and, when one is not shown, one box of that size in its place
// that says why.
import { elementsOfTag } from "./bodyElements";

/** What a picture that the page refuses even after "Load images" shows instead. */
export const INSECURE_IMAGE_TEXT = "Image not loaded (insecure address)";

const PIXELS = /^\s*(\d+(?:\.\d+)?)\s*(?:px)?\s*$/i;
const INSECURE_SOURCE = /^\s*http:/i;
/** The placeholder's smallest size, so its words fit. */
const MIN_WIDTH = 80;
const MIN_HEIGHT = 30;

function pixels(value: string | null): number | null {
  const match = PIXELS.exec(value ?? "");
  const size = match ? Number(match[1]) : 0;
  return size > 0 ? size : null;
}

/**
 * "height: auto" gives a loaded picture its own shape: a square spacer given
 * as 120 by 40 would be drawn 120 by 120. The attributes name the shape to keep.
 */
export function keepAttributeShape(img: HTMLImageElement): void {
  const width = pixels(img.getAttribute("width"));
  const height = pixels(img.getAttribute("height"));
  if (!width || !height) return;
  const style = img.getAttribute("style");
  const ratio = `aspect-ratio:${width} / ${height}`;
  img.setAttribute("style", style ? `${style};${ratio}` : ratio);
}

/**
 * A plain-http picture stays refused by the page's own policy after the user
 * allows remote ones, so it is held back like a blocked one, with its reason.
 */
function holdBackInsecure(img: HTMLImageElement): boolean {
  const src = img.getAttribute("src") ?? "";
  if (!INSECURE_SOURCE.test(src)) return false;
  img.dataset.blockedSrc = src;
  img.removeAttribute("src");
  img.classList.add("blocked-image");
  return true;
}

/**
 * The engine draws its own broken-picture box inside any style given to an
 * img without a source, so the held-back img is hidden and a plain box of the
 * size it would have had stands before it.
 */
function placeholderFor(img: HTMLImageElement, text: string): HTMLElement {
  const box = img.ownerDocument.createElement("span");
  box.className = "image-placeholder";
  box.textContent = text;
  const width = pixels(img.getAttribute("width"));
  const height = pixels(img.getAttribute("height"));
  const shown = { width: Math.max(MIN_WIDTH, width ?? 0), height: Math.max(MIN_HEIGHT, height ?? 0) };
  const style: string[] = [];
  if (width) style.push(`width:${shown.width}px`);
  // The shape gives way where the words need more height.
  if (width && height) style.push(`aspect-ratio:${shown.width} / ${shown.height}`, "min-height:auto");
  else if (height) style.push(`height:${shown.height}px`);
  if (style.length) box.setAttribute("style", style.join(";"));
  return box;
}

/** Puts a placeholder before every picture that will not show. */
export function placeImagePlaceholders(body: HTMLElement, allowRemote: boolean): void {
  for (const img of elementsOfTag(body, "img")) {
    if (allowRemote && holdBackInsecure(img)) img.before(placeholderFor(img, INSECURE_IMAGE_TEXT));
    else if (img.classList.contains("blocked-image")) img.before(placeholderFor(img, img.alt));
  }
}
