// Exposes the frame-document builder to a blank Chromium page, so the sanitizer runs on a real DOM.
import { buildEmailDocument } from "../../../src/views/reader/emailDocument";
import { loadDeferredSources } from "../../../src/views/reader/remoteSources";

Object.assign(window, { buildEmailDocument, loadDeferredSources });
