// Exposes the frame-document builder to a blank Chromium page, so the sanitizer runs on a real DOM.
import { buildEmailDocument } from "../../../src/views/reader/emailDocument";

(window as unknown as { buildEmailDocument: typeof buildEmailDocument }).buildEmailDocument = buildEmailDocument;
