// The built page served on 127.0.0.1 and a Chromium to open it in, for the
// whole of a test file: started before its first test, stopped after its last.
import { mkdirSync } from "node:fs";
import { afterAll, beforeAll } from "vitest";
import { ensureBuilt, distRoot } from "./build";
import { serveFolder, type StaticServer } from "./staticServer";
import { launchChromium, type Browser } from "./browser";

export const artifacts = new URL("../../../test-artifacts/", import.meta.url).pathname;

export interface BrowserSession {
  server: StaticServer;
  browser: Browser;
}

/** Call at the top of a test file; the fields are set once its tests run. */
export function useBrowserSession(): BrowserSession {
  const session = {} as BrowserSession;
  beforeAll(async () => {
    ensureBuilt();
    session.server = await serveFolder(distRoot);
    session.browser = await launchChromium();
    mkdirSync(artifacts, { recursive: true });
  });
  afterAll(async () => {
    await session.browser?.close();
    await session.server?.close();
  });
  return session;
}
