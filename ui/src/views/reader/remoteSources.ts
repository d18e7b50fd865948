// Holds back every remote source a message could load before the user asks:
// image sources and source sets, background attributes and CSS url() in style
// attributes and style elements. The frame's policy blocks them anyway; taking
// them out lets the reader count them and keeps the page from even trying.
// Data and blob addresses are part of the message itself and stay.

const KEPT_SOURCE = /^\s*(data|blob):/i;

export const isRemoteSource = (url: string): boolean => url.trim() !== "" && !KEPT_SOURCE.test(url);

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

const CSS_URL = /url\(\s*(?:"((?:[^"\\]|\\.)*)"|'((?:[^'\\]|\\.)*)'|((?:[^)\\\s"']|\\.)*))\s*\)/gi;

/** The CSS with each remote url() written as none, and how many there were. */
export function holdBackCssUrls(css: string): { css: string; held: number } {
  let held = 0;
  const kept = css.replace(CSS_URL, (whole, double?: string, single?: string, bare?: string) => {
    if (!isRemoteSource(double ?? single ?? bare ?? "")) return whole;
    held += 1;
    return "none";
  });
  return { css: kept, held };
}

/** Removes a remote srcset (the whole value: its candidates stand for one image); true when it did. */
function holdBackSrcset(element: Element): boolean {
  const srcset = element.getAttribute("srcset");
  if (!srcset || !srcsetAddresses(srcset).some(isRemoteSource)) return false;
  element.setAttribute("data-blocked-srcset", srcset);
  element.removeAttribute("srcset");
  return true;
}

/** Takes the remote sources out of a parsed message body; answers how many were held back. */
export function holdBackRemoteSources(body: HTMLElement): number {
  let held = 0;
  for (const img of Array.from(body.querySelectorAll("img"))) {
    const src = img.getAttribute("src") ?? "";
    const remoteSrc = isRemoteSource(src);
    const remoteSet = holdBackSrcset(img);
    if (remoteSrc) {
      img.dataset.blockedSrc = src;
      img.removeAttribute("src");
    }
    if (remoteSrc || remoteSet) {
      held += 1;
      img.setAttribute("alt", img.getAttribute("alt") || "Blocked remote image");
      img.classList.add("blocked-image");
    }
  }
  for (const source of Array.from(body.querySelectorAll("source"))) {
    if (holdBackSrcset(source)) held += 1;
  }
  for (const element of Array.from(body.querySelectorAll("[background]"))) {
    const background = element.getAttribute("background") ?? "";
    if (!isRemoteSource(background)) continue;
    held += 1;
    element.setAttribute("data-blocked-background", background);
    element.removeAttribute("background");
  }
  for (const element of Array.from(body.querySelectorAll("[style]"))) {
    const { css, held: inStyle } = holdBackCssUrls(element.getAttribute("style") ?? "");
    if (!inStyle) continue;
    held += inStyle;
    element.setAttribute("style", css);
  }
  for (const style of Array.from(body.querySelectorAll("style"))) {
    const { css, held: inSheet } = holdBackCssUrls(style.textContent ?? "");
    if (!inSheet) continue;
    held += inSheet;
    style.textContent = css;
  }
  return held;
}
