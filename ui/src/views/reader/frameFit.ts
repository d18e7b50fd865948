// Fits a letter to the reader's frame: a letter wider than the frame is drawn
// smaller, whole, and the frame is made as tall as the letter. The engine lays
// the frame out again whenever a size is read, so each change is tried at once
// and taken back, before anything is drawn, when it did not help: a letter
// sized to its window (100vh, a chain of 100% heights) grows with its frame,
// and growing the frame for it would never end.

export const MIN_HEIGHT = 80;
export const MAX_HEIGHT = 24_000;

/** The body styles that draw a wide letter smaller; set with importance, over the letter's own. */
const SCALING = ["width", "max-width", "transform", "transform-origin", "margin-bottom"];

const clampHeight = (height: number) => Math.min(MAX_HEIGHT, Math.max(MIN_HEIGHT, height));

function setImportant(element: HTMLElement, name: string, value: string): void {
  if (element.style.getPropertyValue(name) !== value || element.style.getPropertyPriority(name) !== "important") {
    element.style.setProperty(name, value, "important");
  }
}

/**
 * The width a table or sized element inside a table cell may take: a percentage
 * there does not hold the cell's content in, so the cap is given in pixels.
 */
function setRoom(html: HTMLElement, body: HTMLElement): void {
  const style = body.ownerDocument.defaultView?.getComputedStyle(body);
  const padding = style ? parseFloat(style.paddingLeft) + parseFloat(style.paddingRight) : 0;
  const room = `${Math.max(0, Math.floor(body.clientWidth - padding))}px`;
  if (html.style.getPropertyValue("--email-room") !== room) html.style.setProperty("--email-room", room);
}

/** How one letter's document is fitted to its frame; made anew for each letter the frame shows. */
export class LetterFit {
  /** Set while the letter is drawn smaller: the frame's width then, the width it is laid out at, and the scale. */
  private scaled: { room: number; laid: number; scale: number } | null = null;
  /** Set once the letter is found to follow its window: how far it then reaches below the frame. */
  private follows: number | null = null;

  constructor(
    private readonly frame: HTMLIFrameElement,
    private readonly doc: Document,
  ) {
    // The frame keeps its body from letter to letter.
    if (doc.body) for (const name of SCALING) doc.body.style.removeProperty(name);
  }

  /** Width first: a letter drawn smaller is also shorter. */
  fit(): void {
    this.showScrollBars();
    this.fitWidth();
    this.fitHeight();
  }

  /**
   * A frame that grows to its letter has nothing to scroll. A scroll bar of its
   * own, there for a moment while it is shorter than the letter, would narrow
   * the letter and change the height it grows to, on and on; so the frame
   * shows its scroll bars only once it grows no further.
   */
  private showScrollBars(): void {
    const html = this.doc.documentElement;
    if (this.follows === null && this.frame.clientHeight < MAX_HEIGHT) setImportant(html, "overflow", "hidden");
    else html.style.removeProperty("overflow");
  }

  private fitWidth(): void {
    const { documentElement: html, body } = this.doc;
    if (!body) return;
    const room = html.clientWidth;
    if (this.scaled && this.scaled.room === room && body.scrollWidth <= this.scaled.laid) {
      this.giveBackHeight();
      return;
    }
    this.scaled = null;
    for (const name of SCALING) body.style.removeProperty(name);
    setRoom(html, body);
    let laid = html.scrollWidth;
    if (laid <= room) return;
    // Laid out as wide as it needs, as in a wider window, so that its full-width parts span it whole.
    for (let step = 0; step < 3; step++) {
      setImportant(body, "width", `${laid}px`);
      setImportant(body, "max-width", "none");
      setRoom(html, body);
      const needed = body.scrollWidth;
      if (needed <= laid) break;
      laid = needed;
    }
    // A transform rather than zoom: the engine keeps zoomed text at a least size, wider than the frame.
    const scale = Math.floor((room / laid) * 10_000) / 10_000;
    setImportant(body, "transform-origin", "0 0");
    setImportant(body, "transform", `scale(${scale})`);
    this.scaled = { room, laid, scale };
    this.giveBackHeight();
  }

  /** A body drawn smaller still takes its full height in the layout: the difference is given back below it. */
  private giveBackHeight(): void {
    const { body } = this.doc;
    if (!body || !this.scaled) return;
    setImportant(body, "margin-bottom", `${-Math.floor(body.offsetHeight * (1 - this.scaled.scale))}px`);
  }

  private fitHeight(): void {
    const html = this.doc.documentElement;
    const shown = this.frame.clientHeight;
    const content = html.scrollHeight;
    if (content > shown) this.grow(shown, content);
    else this.shrink(shown);
  }

  private grow(shown: number, content: number): void {
    if (this.follows !== null && content - shown <= this.follows + 1) return;
    const height = clampHeight(content + 2);
    if (height <= shown) return;
    this.frame.style.height = `${height}px`;
    const after = this.doc.documentElement.scrollHeight;
    if (after <= height || after - content < height - shown - 1) return;
    // The content grew along with the frame: it follows its window. The frame
    // shows once what stood below it, and grows no further for its window.
    this.frame.style.height = `${Math.max(shown, clampHeight(content))}px`;
    this.follows = after - height;
  }

  /** The document is never shorter than its frame, so a letter shorter than it is read from its own box. */
  private shrink(shown: number): void {
    const html = this.doc.documentElement;
    const height = clampHeight(Math.ceil(html.getBoundingClientRect().height) + 2);
    if (height >= shown - 1) return;
    // The frame's shell keeps its height while the shorter frame is tried, so the reader's scroll position stays.
    const shell = this.frame.parentElement;
    shell?.style.setProperty("min-height", `${shell.offsetHeight}px`);
    this.frame.style.height = `${height}px`;
    // Something of the letter reaches below its box.
    if (html.scrollHeight > height) this.frame.style.height = `${shown}px`;
    shell?.style.removeProperty("min-height");
  }
}
