// Holds back every remote source a message could load before the user asks:
// image and media sources, source sets, posters, background attributes and CSS
// url() and image-set() in style attributes and style elements. The frame's
// policy blocks them anyway; taking them out keeps the page from even trying
// and lets the reader count what "Load images" will fetch: each picture
// once, https only (the page refuses plain http pictures), and no
// media, style sheet or font, which the frame never loads.
// Data and blob addresses are part of the message itself and stay.
import { cssImages } from "./cssAddresses";

const KEPT_SOURCE = /^\s*(data|blob):/i;

export const isRemoteSource = (url: string): boolean => url.trim() !== "" && !KEPT_SOURCE.test(url);

/** Whether the frame fetches this address once remote images are allowed. */
export const loadsOnConsent = (url: string): boolean => /^https:/i.test(url.replace(/[\t\n\r]/g, "").trim());
/** The addresses of a srcset value: each candidate is an address, then descriptors up to a comma. */
export function srcsetAddresses(srcset: string): string[] {
  const addresses: string[] = [];
  let i = 0;
  while (i < srcset.length) {
    while (i < srcset.length && /[\s,]/.test(srcset[i])) i++;
    const start = i;
    while (i < srcset.length && !/\s/.test(srcset[i])) i++;
    let address = srcset.slice(start, i);
    if (address.endsWith(",")) {
      address = address.replace(/,+$/, "");
    } else {
      let depth = 0;
      for (; i < srcset.length && (srcset[i] !== "," || depth > 0); i++) {
        if (srcset[i] === "(") depth++;
        else if (srcset[i] === ")") depth = Math.max(0, depth - 1);
      }
    }
    if (address) addresses.push(address);
  }
  return addresses;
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
  for (const img of Array.from(body.querySelectorAll("img"))) {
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
  for (const style of Array.from(body.querySelectorAll("style"))) {
    style.textContent = holdBackCss(style.textContent ?? "", pictures);
  }
  return pictures.count;
}

/** The picture attributes the engine fetches ahead of the parser; held until the frame has loaded. */
// Source sets first: an img whose src came first would fetch it before choosing among them.
const DEFERRED: [string, string][] = [["source", "srcset"], ["img", "srcset"], ["img", "src"], ["video", "poster"]];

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

/** Gives the frame's document back the addresses that `deferRemoteSources` held. */
export function loadDeferredSources(doc: Document): void {
  for (const [tag, name] of DEFERRED) {
    for (const element of Array.from(doc.querySelectorAll(`${tag}[data-load-${name}]`))) {
      element.setAttribute(name, element.getAttribute(`data-load-${name}`) ?? "");
      element.removeAttribute(`data-load-${name}`);
    }
  }
}
