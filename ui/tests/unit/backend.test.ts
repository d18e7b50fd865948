import { afterEach, describe, expect, it, vi } from "vitest";
import { createDesktopBackend, openExternal, showSaveDialog } from "../../src/api/backend";
import { describeError } from "../../src/lib/errors";
import { isDesktop, rejectionText } from "../../src/api/bridge";
import type { ComposeDraft } from "../../src/api/types";
import { account } from "./support/fixtures";

function recordingBridge(answer: unknown = null) {
  const calls: [string, Record<string, unknown>][] = [];
  const call = vi.fn(async (name: string, args: Record<string, unknown>) => {
    calls.push([name, args]);
    return answer;
  });
  return { calls, call };
}

afterEach(() => vi.restoreAllMocks());

describe("desktop command client", () => {
  it("sends each command under its key with the arguments in the core's order", async () => {
    const { calls, call } = recordingBridge();
    const api = createDesktopBackend(call);
    const draft: ComposeDraft = {
      to: ["a@b.example"], cc: [], bcc: [], subject: "Hi", text: "x", html: "<p>x</p>", attachments: [],
      inReplyTo: null, references: [],
    };
    const input = { ...account("a"), id: null, password: "pw" };
    await api.bootstrap();
    await api.saveAccount(input);
    await api.deleteAccount("a");
    await api.rememberSelection("a", "INBOX");
    await api.refresh("a", "INBOX");
    await api.loadOlder("a", "INBOX", 500);
    await api.setFlag("a", "INBOX", 7, "starred", true);
    await api.moveMessage("a", "INBOX", 7, "Archive");
    await api.sendMessage("a", draft);
    await api.getAttachment("a", "INBOX", 7, 0);
    await api.saveAttachment("/tmp/x.pdf", "QUJD");
    expect(calls).toEqual([
      ["bootstrap", {}],
      ["save_account", { input }],
      ["delete_account", { payload: { accountId: "a" } }],
      ["remember_selection", { payload: { accountId: "a", folder: "INBOX" } }],
      ["refresh", { payload: { accountId: "a", folder: "INBOX", limit: 100 } }],
      ["load_older", { payload: { accountId: "a", folder: "INBOX", beforeUid: 500, limit: 60 } }],
      ["set_flag", { payload: { accountId: "a", folder: "INBOX", uid: 7, flag: "starred", value: true } }],
      ["move_message", { payload: { accountId: "a", source: "INBOX", uid: 7, target: "Archive" } }],
      ["send_message", { payload: { accountId: "a", draft } }],
      ["get_attachment", { payload: { accountId: "a", folder: "INBOX", uid: 7, index: 0 } }],
      ["save_attachment", { payload: { path: "/tmp/x.pdf", data: "QUJD" } }],
    ]);
    expect(Object.keys((calls[5][1].payload as object))).toEqual(["accountId", "folder", "beforeUid", "limit"]);
  });

  it("passes a rejection on unchanged", async () => {
    const api = createDesktopBackend(async () => {
      throw "Your settings are temporarily unavailable.";
    });
    await expect(api.bootstrap()).rejects.toBe("Your settings are temporarily unavailable.");
  });

  it("reads the shell's rejection as a plain string, also when the web view wrapped it", () => {
    expect(rejectionText("Command x not found")).toBe("Command x not found");
    expect(rejectionText(new Error("Command x not found"))).toBe("Command x not found");
    expect(rejectionText({ message: "boxed" })).toBe("boxed");
  });

  it("is in preview mode outside the shell", () => {
    expect(isDesktop).toBe(false);
  });
});

describe("describeError", () => {
  it.each([
    ["a sentence", "That message could not be opened.", "That message could not be opened."],
    ["an error object", new Error("No mail folders were returned."), "No mail folders were returned."],
    ["anything else", { code: 5 }, "Something went wrong. Please try again."],
    ["nothing", undefined, "Something went wrong. Please try again."],
  ])("describes %s", (_label, reason, text) => {
    expect(describeError(reason)).toBe(text);
  });

  it.each([
    ["a sentence", "Authentication failed.", "Authentication failed."],
    ["an error object", new Error("Could not read “a.pdf”."), "Could not read “a.pdf”."],
    ["an error without a message", new Error(""), "Could not save this account."],
    ["anything else", { code: 5 }, "Could not save this account."],
  ])("describes %s with the caller's sentence as the fall-back", (_label, reason, text) => {
    expect(describeError(reason, "Could not save this account.")).toBe(text);
  });
});

describe("openExternal", () => {
  it.each([
    ["https://docs.example/guide", true],
    ["  http://docs.example ", true],
    ["MAILTO:ada@quill.example", true],
    ["ftp://files.example/x", false],
    ["javascript:alert(1)", false],
    ["file:///etc/passwd", false],
    ["tel:+100", false],
  ])("%s opens: %s", async (link, opens) => {
    const { calls, call } = recordingBridge();
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    await openExternal(link, call);
    expect(calls).toEqual(opens ? [["plugin:opener|open_url", { url: link.trim() }]] : []);
    expect(open).not.toHaveBeenCalled();
  });

  it("falls back to a new window without opener when the opener fails, and in preview mode", async () => {
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    await openExternal("https://docs.example/a", async () => {
      throw "refused";
    });
    await openExternal("https://docs.example/b", null);
    expect(open.mock.calls).toEqual([
      ["https://docs.example/a", "_blank", "noopener,noreferrer"],
      ["https://docs.example/b", "_blank", "noopener,noreferrer"],
    ]);
  });
});

describe("showSaveDialog", () => {
  it("sends frozen options and answers the path or null", async () => {
    const seen: unknown[] = [];
    const call = async (name: string, args: Record<string, unknown>) => {
      seen.push([name, args, Object.isFrozen(args.options)]);
      return seen.length === 1 ? "/home/ada/report.pdf" : null;
    };
    const options = { defaultPath: "report.pdf", title: "Save attachment" };
    expect(await showSaveDialog(options, call)).toBe("/home/ada/report.pdf");
    expect(await showSaveDialog(options, call)).toBeNull();
    expect(seen[0]).toEqual(["plugin:dialog|save", { options }, true]);
  });
});
