// A table with a fixed width wider than the frame is capped to the frame. The
// engine of the desktop window lays a table out at the width it names, whatever
// its max-width, so the cap is written as the table's width itself: the smaller
// of its own and the room the frame gives (--email-room, which the reader keeps).
import { elementsOfTag } from "./bodyElements";
import { pixels } from "./frameImages";

const STYLE_WIDTH = /(?:^|;)\s*width\s*:\s*(\d+(?:\.\d+)?)px\s*(?:!\s*important\s*)?(?=;|$)/i;

function fixedWidth(table: HTMLTableElement): number | null {
  const styled = STYLE_WIDTH.exec(table.getAttribute("style") ?? "");
  return styled ? pixels(styled[1]) : pixels(table.getAttribute("width"));
}

export function capTableWidths(body: HTMLElement): void {
  for (const table of elementsOfTag(body, "table")) {
    const width = fixedWidth(table);
    if (!width) continue;
    const style = (table.getAttribute("style") ?? "").trim();
    const cap = `width:min(${width}px, var(--email-room))!important`;
    table.setAttribute("style", style ? `${style.replace(/;$/, "")};${cap}` : cap);
  }
}
