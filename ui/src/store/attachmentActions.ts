// Saving an attachment: fetch it from the core first, then ask where to put it
// (desktop only), then write it. Every failure ends in one error toast.
import type { AttachmentInfo, BackendApi } from "../api/types";
import type { SaveDialogOptions } from "../api/backend";
import { describeError } from "../lib/errors";
import type { ToastKind } from "./state";

export interface AttachmentSaverContext {
  backend: BackendApi;
  accountId: () => string | null;
  pushToast: (kind: ToastKind, title: string, message?: string) => void;
  /** Null in preview mode: the path is the attachment's name. */
  askPath: ((options: SaveDialogOptions) => Promise<string | null>) | null;
}

export function createAttachmentSaver(ctx: AttachmentSaverContext) {
  /** Resolves once the save ended, whatever the outcome; a cancelled dialog is silent. */
  return async function saveAttachment(message: { folder: string; uid: number }, attachment: AttachmentInfo): Promise<void> {
    const accountId = ctx.accountId();
    if (!accountId) return;
    try {
      const content = await ctx.backend.getAttachment(accountId, message.folder, message.uid, attachment.index);
      let path: string | null = attachment.name;
      if (ctx.askPath) {
        path = await ctx.askPath({ defaultPath: attachment.name, title: "Save attachment" });
        if (path == null) return;
      }
      await ctx.backend.saveAttachment(path, content.data);
      ctx.pushToast("success", "Attachment saved", path);
    } catch (reason) {
      ctx.pushToast("error", "Couldn't save the attachment", describeError(reason, "Something went wrong."));
    }
  };
}
