import { describe, expect, it, vi } from "vitest";
import type { BackendApi } from "../../src/api/types";
import { createAttachmentSaver } from "../../src/store/attachmentActions";

const attachment = { index: 2, name: "plan.pdf", mime: "application/pdf", size: 10, isInline: false };

function setup(askPath: ((o: unknown) => Promise<string | null>) | null, failAt?: "get" | "save") {
  const order: string[] = [];
  const backend = {
    getAttachment: vi.fn(async () => {
      order.push("get");
      if (failAt === "get") throw "The message is gone.";
      return { name: "plan.pdf", mime: "application/pdf", size: 10, data: "QUJD" };
    }),
    saveAttachment: vi.fn(async (path: string) => {
      order.push("save");
      if (failAt === "save") throw new Error("Disk full");
      return path;
    }),
  } as unknown as BackendApi;
  const pushToast = vi.fn();
  const ask = askPath && vi.fn(async (o: unknown) => (order.push("ask"), askPath(o)));
  const save = createAttachmentSaver({ backend, accountId: () => "acc", pushToast, askPath: ask });
  return { save, backend, pushToast, order, ask };
}

describe("saving an attachment", () => {
  it("fetches first, then asks for the place, then writes", async () => {
    const { save, backend, pushToast, order, ask } = setup(async () => "/home/ada/plan.pdf");
    await save({ folder: "INBOX", uid: 9 }, attachment);
    expect(order).toEqual(["get", "ask", "save"]);
    expect(backend.getAttachment).toHaveBeenCalledWith("acc", "INBOX", 9, 2);
    expect(ask).toHaveBeenCalledWith({ defaultPath: "plan.pdf", title: "Save attachment" });
    expect(backend.saveAttachment).toHaveBeenCalledWith("/home/ada/plan.pdf", "QUJD");
    expect(pushToast).toHaveBeenCalledWith("success", "Attachment saved", "/home/ada/plan.pdf");
  });

  const chosen = async (): Promise<string | null> => "/x";
  const cancelled = async (): Promise<string | null> => null;
  it.each<[string, () => Promise<string | null>, "get" | "save" | undefined, string | null]>([
    ["a cancelled dialog", cancelled, undefined, null],
    ["a failed fetch", chosen, "get", "The message is gone."],
    ["a failed write", chosen, "save", "Disk full"],
  ])("reports %s", async (_, ask, failAt, text) => {
    const { save, pushToast } = setup(ask, failAt);
    await save({ folder: "INBOX", uid: 9 }, attachment);
    if (text === null) expect(pushToast).not.toHaveBeenCalled();
    else expect(pushToast).toHaveBeenCalledWith("error", "Couldn't save the attachment", text);
  });

  it("saves under the attachment's name without a dialog", async () => {
    const { save, backend } = setup(null);
    await save({ folder: "INBOX", uid: 9 }, attachment);
    expect(backend.saveAttachment).toHaveBeenCalledWith("plan.pdf", "QUJD");
  });
});
