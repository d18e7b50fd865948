// The sidebar while a new account's first sync runs: a steady placeholder for
// the mail rows, then every row at once; never a part of them.
import { afterEach, describe, expect, it, vi } from "vitest";
import { render } from "solid-js/web";
import type { AppController } from "../../src/store/controller";
import { account, boot, folder } from "./support/fixtures";
import { flush } from "./support/scriptedBackend";

const harness = vi.hoisted(() => ({}) as { backend: ReturnType<typeof import("./support/scriptedBackend").scriptedBackend>; app: AppController });

vi.mock("../../src/store", async () => {
  const { createAppController } = await import("../../src/store/controller");
  const { scriptedBackend: scripted } = await import("./support/scriptedBackend");
  harness.backend = scripted({
    bootstrap: () => boot([account("a")], { lastAccountId: "a" }),
    getCachedFolders: () => [],
    getCachedMessages: () => [],
    rememberSelection: () => null,
  });
  harness.app = createAppController(harness.backend.api);
  return { ...harness.app, controller: harness.app };
});

const { Sidebar } = await import("../../src/views/main/Sidebar");

let dispose: (() => void) | undefined;
afterEach(() => {
  dispose?.();
  document.body.innerHTML = "";
});

const mailRows = () => Array.from(document.querySelectorAll(".primary-nav .nav-row"), (row) => row.querySelector(".nav-label")!.textContent);
const sections = () => Array.from(document.querySelectorAll(".sidebar-section-label"), (label) => label.textContent!.trim());

describe("the sidebar during an account's first sync", () => {
  it("holds a placeholder until the folders are known, then shows all of them at once", async () => {
    const { app, backend } = harness;
    await app.appActions.init();
    await flush();
    const host = document.createElement("div");
    document.body.append(host);
    dispose = render(() => <Sidebar />, host);

    expect(app.appStore.syncing).toBe(true);
    expect(mailRows()).toEqual([]);
    expect(document.querySelectorAll(".nav-skeleton-row")).toHaveLength(6);
    expect(document.querySelector(".primary-nav")!.getAttribute("aria-busy")).toBe("true");
    expect(sections()).not.toContain("FOLDERS");

    // A failed sync leaves what is known beside its error, here only Starred.
    backend.pending("refresh").reject("The mail server could not be reached.");
    await flush();
    expect(document.querySelector(".nav-skeleton")).toBeNull();
    expect(mailRows()).toEqual(["Starred"]);

    const retry = app.appActions.refreshCurrent({ manual: true });
    const folders = [folder("INBOX", "inbox", 2), folder("Sent", "sent"), folder("Trash", "trash"), folder("Junk", "junk")];
    backend.pending("refresh").resolve({
      account: app.appStore.accounts[0],
      folders,
      messages: [],
      folder: "INBOX",
      syncedAt: Date.now(),
      cacheReset: false,
    });
    await retry;
    await flush();
    expect(document.querySelector(".nav-skeleton")).toBeNull();
    expect(mailRows()).toEqual(["Inbox", "Starred", "Sent", "Trash"]);
    expect(sections()).toContain("FOLDERS");
  });
});
