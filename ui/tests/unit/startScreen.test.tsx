// What the window shows while the program starts: nothing until the cached
// mail is there on a quick start, the boot screen only on a slow one.
import { afterEach, describe, expect, it, vi } from "vitest";
import { render } from "solid-js/web";
import type { AppController } from "../../src/store/controller";
import { account, boot, folder, message } from "./support/fixtures";
import { flush } from "./support/scriptedBackend";

const harness = vi.hoisted(() => ({}) as { backend: ReturnType<typeof import("./support/scriptedBackend").scriptedBackend>; app: AppController });

vi.mock("../../src/store", async () => {
  const { createAppController } = await import("../../src/store/controller");
  const { scriptedBackend: scripted } = await import("./support/scriptedBackend");
  // Every call stays pending until the test answers it.
  harness.backend = scripted({ rememberSelection: () => null });
  harness.app = createAppController(harness.backend.api);
  return { ...harness.app, controller: harness.app };
});

let dispose: (() => void) | undefined;
afterEach(() => {
  dispose?.();
  document.body.innerHTML = "";
  vi.useRealTimers();
});

const { App, BOOT_SCREEN_DELAY_MS } = await import("../../src/App");

/** A fresh window, and the start-up begun (again, after the first test). */
function start(again = false) {
  if (again) harness.app.appActions.retryInit();
  const host = document.createElement("div");
  document.body.append(host);
  dispose = render(() => <App />, host);
  if (!again) void harness.app.appActions.init();
}

const shown = () => document.querySelector(".app")?.className ?? null;

describe("the first screen", () => {
  it("stays empty until the cached mail is in, then shows it without a boot screen", async () => {
    start();
    const { backend } = harness;
    backend.pending("bootstrap").resolve(boot([account("a")], { lastAccountId: "a", lastFolder: "INBOX" }));
    await flush();
    // The account is known but its folders and mail are not yet.
    expect(shown()).toBeNull();
    backend.pending("getCachedFolders").resolve([folder("INBOX", "inbox", 1, 2)]);
    await flush();
    expect(shown()).toBeNull();
    backend.pending("getCachedMessages").resolve([message("INBOX", 2, { isRead: false }), message("INBOX", 1)]);
    await flush();
    expect(shown()).toBe("app ready");
    expect(document.querySelector(".boot-screen")).toBeNull();
    expect(document.querySelector(".message-feed")).not.toBeNull();
    expect(document.querySelector(".skeleton-list")).toBeNull();

    // Later loads show their own progress; the screen does not go away again.
    void harness.app.appActions.selectAccount("a");
    expect(shown()).toBe("app ready");
  });

  it("shows the boot screen when the start takes longer, then what the start found", async () => {
    vi.useFakeTimers();
    start(true);
    vi.advanceTimersByTime(BOOT_SCREEN_DELAY_MS - 1);
    expect(shown()).toBeNull();
    vi.advanceTimersByTime(1);
    expect(document.querySelector(".boot-screen")?.textContent).toContain("Waking up your inbox");
    vi.useRealTimers();
    harness.backend.pending("bootstrap").resolve(boot([]));
    await flush();
    expect(shown()).toBe("app onboarding");
  });
});
