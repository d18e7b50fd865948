// Pictures in the frame document: drawn at the shape their width and height
// attributes give, and, when one is not shown, one box of that size in its place
// that says why.
import { elementsOfTag } from "./bodyElements";

/** What a picture that the page refuses even after "Load images" shows instead. */
export const INSECURE_IMAGE_TEXT = "Image not loaded (insecure address)";

const PIXELS = /^\s*(\d+(?:\.\d+)?)\s*(?:px)?\s*$/i;
const INSECURE_SOURCE = /^\s*http:/i;
/** The placeholder's size for a picture that does not give its own. */
const UNSIZED_WIDTH = 80;
const UNSIZED_HEIGHT = 30;

/** A length given in pixels (a bare number or one with px), or null. */
export function pixels(value: string | null): number | null {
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

const SVG = "http://www.w3.org/2000/svg";

/**
 * The engine draws its own broken-picture box inside any style given to an img
 * without a source, so the held-back img is hidden and a plain box stands before
 * it. The box is sized by an empty svg, which the layout treats as it does a
 * picture: a table narrows it, keeping its shape, where it narrows the picture.
 * So the box takes the room the picture will, its border and words inside it.
 */
function placeholderFor(img: HTMLImageElement, text: string): HTMLElement {
  const doc = img.ownerDocument;
  const box = doc.createElement("span");
  box.className = "image-placeholder";
  const width = pixels(img.getAttribute("width"));
  const height = pixels(img.getAttribute("height"));
  const shape = doc.createElementNS(SVG, "svg");
  shape.setAttribute("aria-hidden", "true");
  shape.setAttribute("width", String(width ?? UNSIZED_WIDTH));
  shape.setAttribute("height", String(height ?? UNSIZED_HEIGHT));
  // Without both sides the picture's shape is unknown: the box keeps its height as it narrows.
  if (!width || !height) shape.setAttribute("style", `height:${height ?? UNSIZED_HEIGHT}px!important`);
  // The words sit in a label of their own, which hides them where the box is too small for them.
  const label = doc.createElement("span");
  label.className = "image-placeholder-text";
  const words = doc.createElement("span");
  words.textContent = text;
  label.append(words);
  box.append(shape, label);
  return box;
}

/** Puts a placeholder before every picture that will not show. */
export function placeImagePlaceholders(body: HTMLElement, allowRemote: boolean): void {
  for (const img of elementsOfTag(body, "img")) {
    if (allowRemote && holdBackInsecure(img)) img.before(placeholderFor(img, INSECURE_IMAGE_TEXT));
    else if (img.classList.contains("blocked-image")) img.before(placeholderFor(img, img.alt));
  }
}
