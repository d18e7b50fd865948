// Finds the addresses a piece of CSS (a style sheet or a style attribute) may
// fetch, read as the engine reads them: comments skipped, escapes decoded (so
// "\75 rl(" is url()), and image-set() takes bare strings as addresses.

/** One url(), image-set() or @import string of the CSS: where it stands and what it names. */
export interface CssImage {
  start: number;
  end: number;
  /** The addresses it names; an image-set's candidates stand for one picture. */
  addresses: string[];
  /** Inside @import, @namespace, @font-face or another at-rule's prelude: never an image. */
  neverImage: boolean;
}

const HEX = /[0-9a-fA-F]/;
const WHITESPACE = /[ \t\n\r\f]/;
const NAME = /[a-zA-Z0-9_\-\u0080-\uffff]/;
const IMAGE_SETS = new Set(["image-set", "-webkit-image-set"]);
/** At-rules whose block holds no pictures of the message. */
const FONT_BLOCKS = new Set(["font-face"]);

class Scanner {
  at = 0;
  constructor(readonly css: string) {}

  get char(): string {
    return this.css[this.at] ?? "";
  }

  startsEscape(offset = 0): boolean {
    return this.css[this.at + offset] === "\\" && this.css[this.at + offset + 1] !== undefined && this.css[this.at + offset + 1] !== "\n";
  }

  /** Reads one escape after its backslash and answers the character it stands for. */
  escape(): string {
    this.at += 1;
    let hex = "";
    while (hex.length < 6 && HEX.test(this.char)) hex += this.css[this.at++];
    if (!hex) return this.css[this.at++] ?? "";
    if (this.css.startsWith("\r\n", this.at)) this.at += 2;
    else if (WHITESPACE.test(this.char)) this.at += 1;
    const code = parseInt(hex, 16);
    return code === 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff) ? "\ufffd" : String.fromCodePoint(code);
  }

  startsName(): boolean {
    return NAME.test(this.char) || this.startsEscape();
  }

  name(): string {
    let name = "";
    while (this.at < this.css.length) {
      if (NAME.test(this.char)) name += this.css[this.at++];
      else if (this.startsEscape()) name += this.escape();
      else break;
    }
    return name;
  }

  string(quote: string): string {
    this.at += 1;
    let value = "";
    while (this.at < this.css.length && this.char !== quote && this.char !== "\n") {
      if (this.char === "\\") {
        if (this.css[this.at + 1] === "\n") this.at += 2;
        else value += this.escape();
      } else value += this.css[this.at++];
    }
    if (this.char === quote) this.at += 1;
    return value;
  }

  skipWhitespace(): void {
    while (WHITESPACE.test(this.char)) this.at += 1;
  }

  skipComment(): boolean {
    if (!this.css.startsWith("/*", this.at)) return false;
    const end = this.css.indexOf("*/", this.at + 2);
    this.at = end < 0 ? this.css.length : end + 2;
    return true;
  }

  /** The rest of url( after its parenthesis: a quoted string or an unquoted address, up to ")". */
  urlBody(): string {
    this.skipWhitespace();
    let address = "";
    if (this.char === '"' || this.char === "'") {
      address = this.string(this.char);
      this.skipToClose();
      return address;
    }
    while (this.at < this.css.length && this.char !== ")") {
      if (this.startsEscape()) address += this.escape();
      else address += this.css[this.at++];
    }
    if (this.char === ")") this.at += 1;
    return address.trim();
  }

  /** Skips to the ")" that closes the function just opened, with what it holds. */
  skipToClose(): void {
    let depth = 1;
    while (this.at < this.css.length && depth > 0) {
      if (this.skipComment()) continue;
      const c = this.char;
      if (c === '"' || c === "'") this.string(c);
      else if (this.startsEscape()) this.escape();
      else {
        if (c === "(") depth += 1;
        else if (c === ")") depth -= 1;
        this.at += 1;
      }
    }
  }

  /** The candidates of an image-set( just opened: bare strings and url()s at its own level. */
  imageSetBody(): string[] {
    const addresses: string[] = [];
    let depth = 1;
    while (this.at < this.css.length && depth > 0) {
      if (this.skipComment()) continue;
      const c = this.char;
      if (c === '"' || c === "'") {
        const value = this.string(c);
        if (depth === 1) addresses.push(value);
      } else if (this.startsName()) {
        const name = this.name().toLowerCase();
        if (this.char !== "(") continue;
        this.at += 1;
        if (name === "url") addresses.push(this.urlBody());
        else depth += 1;
      } else {
        if (c === "(") depth += 1;
        else if (c === ")") depth -= 1;
        this.at += 1;
      }
    }
    return addresses;
  }
}

/** Every url() and image-set() of the CSS, in order. */
export function cssImages(css: string): CssImage[] {
  const found: CssImage[] = [];
  const scan = new Scanner(css);
  // Per open block: whether it holds no pictures. The prelude is the current at-rule's name.
  const blocks: boolean[] = [];
  let prelude: string | null = null;
  const neverImage = () => prelude !== null || blocks.some(Boolean);
  while (scan.at < css.length) {
    if (scan.skipComment()) continue;
    const c = scan.char;
    const start = scan.at;
    if (c === '"' || c === "'") {
      const value = scan.string(c);
      // @import also takes its address as a bare string.
      if (prelude === "import") found.push({ start, end: scan.at, addresses: [value], neverImage: true });
    } else if (c === "@") {
      scan.at += 1;
      prelude = scan.startsName() ? scan.name().toLowerCase() : "";
    } else if (c === "{") {
      blocks.push(prelude !== null && FONT_BLOCKS.has(prelude));
      prelude = null;
      scan.at += 1;
    } else if (c === "}") {
      blocks.pop();
      prelude = null;
      scan.at += 1;
    } else if (c === ";") {
      prelude = null;
      scan.at += 1;
    } else if (scan.startsName()) {
      const name = scan.name().toLowerCase();
      if (scan.char !== "(") continue;
      scan.at += 1;
      if (name === "url") found.push({ start, end: 0, addresses: [scan.urlBody()], neverImage: neverImage() });
      else if (IMAGE_SETS.has(name)) found.push({ start, end: 0, addresses: scan.imageSetBody(), neverImage: neverImage() });
      else continue;
      found[found.length - 1].end = scan.at;
    } else {
      scan.at += 1;
    }
  }
  return found;
}
