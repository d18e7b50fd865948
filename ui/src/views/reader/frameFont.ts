// The page's typeface for the message frame. The frame may take fonts from data
// addresses only, so without this its text falls back to another typeface than
// the rest of the program. Latin only: other scripts fall back as before.
import interLatin from "@fontsource-variable/inter/files/inter-latin-wght-normal.woff2?inline";

export const FRAME_FONT_FACE =
  `@font-face{font-family:'Inter Variable';font-style:normal;font-weight:100 900;font-display:block;` +
  `src:url(${interLatin}) format('woff2');` +
  "unicode-range:U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0304,U+0308,U+0329,U+2000-206F,U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD}";
