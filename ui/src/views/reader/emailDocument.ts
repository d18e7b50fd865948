// Turns untrusted message HTML into a self-contained frame document: cleaned by
// the allow-list sanitizer, remote images held back until asked for, only web
// and mail links left as links, and a policy that lets no script run.
import DOMPurify from "dompurify";
import { textToHtml } from "../../lib/format";
import { safeAccent } from "../../lib/theme";
import { FRAME_FONT_FACE } from "./frameFont";
import { keepAttributeShape, placeImagePlaceholders } from "./frameImages";
import { deferRemoteSources, holdBackRemoteSources } from "./remoteSources";
import { elementsOfTag } from "./bodyElements";
import { capTableWidths } from "./tableWidths";

const SANITIZE_CONFIG = {
  USE_PROFILES: { html: true },
  ADD_TAGS: ["style", "center", "font"],
  ADD_ATTR: ["style", "target", "bgcolor", "background", "width", "height", "align", "valign", "border", "cellpadding", "cellspacing", "role"],
  FORBID_TAGS: ["script", "iframe", "object", "embed", "form", "input", "button", "textarea", "select", "base", "meta", "link"],
  FORBID_ATTR: ["srcdoc"],
  // A message that opens with its own style element keeps it.
  FORCE_BODY: true,
};

const OPENABLE_LINK = /^(https?|mailto):/i;
export const EMPTY_BODY_TEXT = "This message has no content.";

export function framePolicy(allowRemote: boolean): string {
  return [
    "default-src 'none'",
    allowRemote ? "img-src data: blob: https: http:" : "img-src data: blob:",
    "style-src 'unsafe-inline'",
    "font-src data:",
    "script-src 'none'",
    "media-src data:",
    "connect-src 'none'",
  ]
    .map((directive) => `${directive};`)
    .join(" ");
}

function frameStyle(accent: string): string {
  return `${FRAME_FONT_FACE}
:root{color-scheme:light;--email-room:calc(100vw - 2px);--email-accent:${safeAccent(accent)}}
*{box-sizing:border-box}
html,body{margin:0;padding:0;background:#ffffff;color:#2b272b}
body{font-family:'Inter Variable','Inter',-apple-system,BlinkMacSystemFont,'Segoe UI',sans-serif;font-size:14.5px;line-height:1.72;overflow-wrap:anywhere;-webkit-font-smoothing:antialiased;text-rendering:optimizeLegibility;padding:1px}
a{color:var(--email-accent);text-decoration-color:color-mix(in srgb,var(--email-accent) 38%,transparent);text-underline-offset:2px;cursor:pointer}
a:hover{text-decoration-color:var(--email-accent)}
img{max-width:100%!important;height:auto!important}
img.blocked-image{display:none!important}
.image-placeholder{display:inline-block!important;position:relative!important;max-width:100%!important;margin:0!important;padding:0!important;border:0!important;line-height:0}
.image-placeholder>svg{display:block!important;max-width:100%!important;height:auto!important;margin:0!important}
.image-placeholder-text{position:absolute!important;inset:0!important;box-sizing:border-box!important;container-type:size;display:flex;align-items:center;justify-content:center;overflow:hidden;border:1px dashed #ded7d2;border-radius:8px;background:#f7f4f1;color:#9c928c;font:11px/1.4 'Inter Variable','Inter',sans-serif;padding:6px;text-align:center;overflow-wrap:normal}
@container (max-width:59px) or (max-height:21px){.image-placeholder-text>span{visibility:hidden}}
table{max-width:100%!important;border-collapse:collapse}
td,th{max-width:100%}
td [style*="width:"],th [style*="width:"]{max-width:var(--email-room)!important}
pre,code{white-space:pre-wrap;overflow-wrap:anywhere}
blockquote{margin-left:0}
hr{border:0;border-top:1px solid #e8e2de}
iframe,video{max-width:100%}
[style*="width:"]{max-width:100%!important}`;
}

export interface EmailDocument {
  /** The whole frame document, for a frame that loads it afresh. */
  document: string;
  /** Its parts, for a frame that keeps its document and takes a new message in. */
  policy: string;
  style: string;
  body: string;
  blocked: number;
}

export function buildEmailDocument(
  html: string | null | undefined,
  text: string | null | undefined,
  allowRemote: boolean,
  accent: string,
): EmailDocument {
  const source = html && html.trim() ? html : textToHtml(text ? text : EMPTY_BODY_TEXT);
  const clean = DOMPurify.sanitize(source, SANITIZE_CONFIG) as string;
  // Parsed apart from the page: nothing in it loads or runs while we rework it.
  const parsed = new DOMParser().parseFromString(`<!doctype html><html><head></head><body>${clean}</body></html>`, "text/html");

  for (const img of elementsOfTag(parsed, "img")) {
    img.setAttribute("referrerpolicy", "no-referrer");
    img.setAttribute("loading", "lazy");
    keepAttributeShape(img);
  }
  capTableWidths(parsed.body);
  const blocked = allowRemote ? 0 : holdBackRemoteSources(parsed.body);
  placeImagePlaceholders(parsed.body, allowRemote);
  if (allowRemote) deferRemoteSources(parsed.body);
  // An openable link keeps its address so that a click on it starts a navigation
  // of the frame; the desktop shell refuses that navigation and hands the address
  // to the system's opener, since the frame runs no script that could do it.
  // Without a target the click stays in the frame: a sandbox without pop-ups
  // would silently drop a "_blank" one. An image map's areas are links too.
  for (const link of Array.from(parsed.querySelectorAll("a, area"))) {
    const href = (link.getAttribute("href") ?? "").trim();
    link.removeAttribute("target");
    if (OPENABLE_LINK.test(href)) {
      link.setAttribute("href", href);
      link.setAttribute("rel", "noopener noreferrer");
    } else {
      link.removeAttribute("href");
    }
  }

  const policy = framePolicy(allowRemote);
  const style = frameStyle(accent);
  const body = parsed.body.innerHTML;
  const document =
    "<!doctype html><html><head>" +
    '<meta charset="utf-8">' +
    '<meta name="referrer" content="no-referrer">' +
    `<meta http-equiv="Content-Security-Policy" content="${policy}">` +
    `<style>${style}</style>` +
    `</head><body>${body}</body></html>`;
  return { document, policy, style, body, blocked };
}
