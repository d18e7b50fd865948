// Holds back every remote source a message could load before the user asks:
// image and media sources, source sets, posters, background attributes and CSS
// url() and image-set() in style attributes and style elements. The frame's
// policy blocks them anyway; taking them out keeps the page from even trying
// and lets the reader count what "Load images" will fetch: each picture
// once, https only (the page refuses plain http pictures), and no
// media, style sheet or font, which the frame never loads.
// Data and blob addresses are part of the message itself and stay.
import { elementsOfTag } from "./bodyElements";
import { cssImages } from "./cssAddresses";

const KEPT_SOURCE = /^\s*(data|blob):/i;

export const isRemoteSource = (url: string): boolean => url.trim() !== "" && !KEPT_SOURCE.test(url);

/** Whether the frame fetches this address once remote images are allowed. */
export const loadsOnConsent = (url: string): boolean => /^https:/i.test(url.replace(/[\t\n\r]/g, "").trim());
interface Candidate {
  address: string;
  descriptors: string;
}

/** The candidates of a srcset value: each an address, then descriptors up to a comma. */
function srcsetCandidates(srcset: string): Candidate[] {
  const candidates: Candidate[] = [];
  let i = 0;
  while (i < srcset.length) {
    while (i < srcset.length && /[\s,]/.test(srcset[i])) i++;
    const start = i;
    while (i < srcset.length && !/\s/.test(srcset[i])) i++;
    let address = srcset.slice(start, i);
    const after = i;
    if (address.endsWith(",")) {
      address = address.replace(/,+$/, "");
    } else {
      let depth = 0;
      for (; i < srcset.length && (srcset[i] !== "," || depth > 0); i++) {
        if (srcset[i] === "(") depth++;
        else if (srcset[i] === ")") depth = Math.max(0, depth - 1);
      }
    }
    if (address) candidates.push({ address, descriptors: srcset.slice(after, i).trim() });
  }
  return candidates;
}

/** The addresses of a srcset value. */
export const srcsetAddresses = (srcset: string): string[] => srcsetCandidates(srcset).map((candidate) => candidate.address);

/**
 * An img's srcset and src as one source set, chosen from as the engine does:
 * the src is the 1x candidate where the set has none and gives no widths.
 */
function withSrc(srcset: string, src: string): string {
  if (!src.trim()) return srcset;
  const descriptors = srcsetCandidates(srcset).map((candidate) => candidate.descriptors.split(/\s+/));
  const widths = descriptors.some((parts) => parts.some((part) => /^\d+w$/i.test(part)));
  const oneX = descriptors.some((parts) => parts.every((part) => part === "") || parts.some((part) => /^[\d.]+x$/i.test(part) && parseFloat(part) === 1));
  if (widths || oneX) return srcset;
  // A space ends an address in a source set; in a src it stands for %20.
  const address = src.trim().replace(/[\t\n\r]/g, "").replace(/ /g, "%20");
  return srcset.trim() ? `${srcset}, ${address}` : address;
}

/** The pictures held back that consent will fetch: each element or CSS image loads on its own. */
class Pictures {
  count = 0;
  /** One picture, named by its candidate addresses; counted when consent fetches one of them. */
  add(addresses: string[]): void {
    if (addresses.some(loadsOnConsent)) this.count += 1;
  }
}

/** The CSS with each remote url() and image-set() written as none, and the pictures among them. */
function holdBackCss(css: string, pictures: Pictures): string {
  let kept = css;
  for (const image of cssImages(css).reverse()) {
    if (!image.addresses.some(isRemoteSource)) continue;
    if (!image.neverImage) pictures.add(image.addresses);
    kept = kept.slice(0, image.start) + "none" + kept.slice(image.end);
  }
  return kept;
}

/** Moves a remote address out of the attribute into data-blocked-<name>; answers the address when it did. */
function holdBack(element: Element, name: string, addresses: (value: string) => string[] = (value) => [value]): string[] {
  const value = element.getAttribute(name);
  if (value === null || !addresses(value).some(isRemoteSource)) return [];
  element.setAttribute(`data-blocked-${name}`, value);
  element.removeAttribute(name);
  return addresses(value);
}

/** Takes the remote sources out of a parsed message body; answers how many pictures consent will fetch. */
export function holdBackRemoteSources(body: HTMLElement): number {
  const pictures = new Pictures();
  for (const img of elementsOfTag(body, "img")) {
    // A picture element's sources and its img are one picture.
    const sources = img.parentElement?.tagName === "PICTURE" ? Array.from(img.parentElement.querySelectorAll(":scope > source")) : [];
    const candidates = [
      ...sources.flatMap((source) => holdBack(source, "srcset", srcsetAddresses)),
      ...holdBack(img, "src"),
      ...holdBack(img, "srcset", srcsetAddresses),
    ];
    if (!candidates.length) continue;
    pictures.add(candidates);
    img.setAttribute("alt", img.getAttribute("alt") || "Blocked remote image");
    img.classList.add("blocked-image");
  }
  for (const video of Array.from(body.querySelectorAll("video[poster]"))) pictures.add(holdBack(video, "poster"));
  // Media and stray source sets never load in the frame; they are held back all the same.
  for (const media of Array.from(body.querySelectorAll("video, audio, source, track"))) {
    holdBack(media, "src");
    holdBack(media, "srcset", srcsetAddresses);
  }
  for (const element of Array.from(body.querySelectorAll("[background]"))) pictures.add(holdBack(element, "background"));
  for (const element of Array.from(body.querySelectorAll("[style]"))) {
    element.setAttribute("style", holdBackCss(element.getAttribute("style") ?? "", pictures));
  }
  for (const style of elementsOfTag(body, "style")) {
    style.textContent = holdBackCss(style.textContent ?? "", pictures);
  }
  return pictures.count;
}

/** The picture attributes the engine fetches ahead of the parser; held until the frame has loaded. */
const DEFERRED: [string, string][] = [["source", "srcset"], ["img", "srcset"], ["img", "src"], ["video", "poster"]];
const DEFERRED_SELECTOR = DEFERRED.map(([tag, name]) => `${tag}[data-load-${name}]`).join(", ");

/**
 * Moves the allowed remote picture addresses into data-load-<name>. The engine
 * fetches these ahead of its parser, and again for the element itself: each
 * picture would reach its server twice. Set on the loaded document instead
 * (`loadDeferredSources`), each loads once.
 */
export function deferRemoteSources(body: HTMLElement): void {
  for (const [tag, name] of DEFERRED) {
    for (const element of Array.from(body.querySelectorAll(`${tag}[${name}]`))) {
      const value = element.getAttribute(name) ?? "";
      if (!isRemoteSource(value)) continue;
      element.setAttribute(`data-load-${name}`, value);
      element.removeAttribute(name);
    }
  }
}

/** Takes the img's own held addresses, src and srcset, as one source set ("" when it held none). */
function takeOwnSourceSet(img: Element): string {
  const srcset = img.getAttribute("data-load-srcset") ?? img.getAttribute("srcset") ?? "";
  const src = img.getAttribute("data-load-src") ?? img.getAttribute("src") ?? "";
  if (!img.hasAttribute("data-load-srcset") && !img.hasAttribute("data-load-src")) return "";
  img.removeAttribute("data-load-srcset");
  img.removeAttribute("data-load-src");
  return withSrc(srcset, src);
}

function restoreSourceSet(source: Element): void {
  const held = source.getAttribute("data-load-srcset");
  if (held === null) return;
  source.setAttribute("srcset", held);
  source.removeAttribute("data-load-srcset");
}

/**
 * A picture element chooses anew, and fetches, at each change of its sources or
 * of its img. So its img steps out while the sources get their addresses (its own
 * become the last source, which is what the engine falls back to) and steps back
 * in once: one choice, one fetch.
 */
function loadPicture(picture: Element): void {
  const img = picture.querySelector(":scope > img");
  const next = img?.nextSibling ?? null;
  img?.remove();
  const own = img ? takeOwnSourceSet(img) : "";
  if (img && own) {
    const fallback = picture.ownerDocument.createElement("source");
    fallback.setAttribute("srcset", own);
    const sizes = img.getAttribute("sizes");
    if (sizes !== null) fallback.setAttribute("sizes", sizes);
    picture.insertBefore(fallback, next);
  }
  for (const source of Array.from(picture.querySelectorAll(":scope > source"))) restoreSourceSet(source);
  if (img) picture.insertBefore(img, next);
}

/**
 * Gives the frame's document back the addresses that `deferRemoteSources` held,
 * once it has loaded. The engine chooses a picture, and fetches it, at every
 * change of an address (a srcset and then a src fetch the chosen one twice), so
 * each picture gets its addresses in a single change.
 */
export function loadDeferredSources(doc: Document): void {
  if (doc.readyState !== "complete") return;
  const pictures = new Set(Array.from(doc.querySelectorAll(DEFERRED_SELECTOR), (element) => element.closest("picture")));
  for (const picture of pictures) if (picture) loadPicture(picture);
  for (const img of Array.from(doc.querySelectorAll("img[data-load-src], img[data-load-srcset]"))) {
    if (!img.hasAttribute("srcset") && !img.hasAttribute("data-load-srcset")) {
      img.setAttribute("src", img.getAttribute("data-load-src") ?? "");
      img.removeAttribute("data-load-src");
      continue;
    }
    // A src set after the srcset would choose, and fetch, a second time.
    const set = takeOwnSourceSet(img);
    img.removeAttribute("src");
    img.setAttribute("srcset", set);
  }
  for (const source of Array.from(doc.querySelectorAll("source[data-load-srcset]"))) restoreSourceSet(source);
  for (const video of Array.from(doc.querySelectorAll("video[data-load-poster]"))) {
    video.setAttribute("poster", video.getAttribute("data-load-poster") ?? "");
    video.removeAttribute("data-load-poster");
  }
}
