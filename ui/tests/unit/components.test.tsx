import { afterEach, describe, expect, it, vi } from "vitest";
import { createSignal } from "solid-js";
import { render } from "solid-js/web";
import { ToastStack } from "../../src/components/ToastStack";
import { ConfirmDialog } from "../../src/components/ConfirmDialog";
import { ErrorScreen } from "../../src/views/Screens";
import type { Toast } from "../../src/store/state";
import { handleLayerKey } from "../../src/views/layers";

let dispose: (() => void) | undefined;
function mount(view: () => unknown) {
  const host = document.createElement("div");
  document.body.append(host);
  dispose = render(view as () => Element, host);
  return host;
}

afterEach(() => {
  dispose?.();
  document.body.innerHTML = "";
});

const HOSTILE = '<img src="x" onerror="window.__ran=1"><b>Folder</b>';

describe("text from the core or from mail is shown as text", () => {
  it("renders toast titles and messages literally", () => {
    const toasts: Toast[] = [{ id: 1, kind: "error", title: HOSTILE, message: `Moved to ${HOSTILE}` }];
    const host = mount(() => <ToastStack toasts={toasts} onDismiss={() => {}} />);
    expect(host.querySelector("img, b")).toBeNull();
    expect(host.querySelector(".toast-copy strong")!.textContent).toBe(HOSTILE);
    expect(host.querySelector(".toast-copy span")!.textContent).toBe(`Moved to ${HOSTILE}`);
  });

  it("renders a start-up failure literally", () => {
    const host = mount(() => <ErrorScreen message={HOSTILE} onRetry={() => {}} />);
    expect(host.querySelector("img, b")).toBeNull();
    expect(host.textContent).toContain(HOSTILE);
  });
});

describe("ToastStack", () => {
  it("marks each toast by kind, shows a title alone without message, and dismisses by id", () => {
    const dismissed: number[] = [];
    const toasts: Toast[] = [
      { id: 4, kind: "success", title: "Archived" },
      { id: 5, kind: "info", title: "Message sent", message: "Copy failed" },
    ];
    const host = mount(() => <ToastStack toasts={toasts} onDismiss={(id) => dismissed.push(id)} />);
    const stack = host.querySelector(".toast-stack")!;
    expect([stack.getAttribute("aria-live"), stack.getAttribute("aria-atomic")]).toEqual(["polite", "false"]);
    const rows = [...host.querySelectorAll('[role="status"]')];
    expect(rows.map((r) => r.className)).toEqual(["toast toast-success", "toast toast-info"]);
    expect(rows[0].querySelector(".toast-copy span")).toBeNull();
    expect(rows.map((r) => r.lastElementChild!.className)).toEqual(["toast-timer", "toast-timer"]);
    (rows[1].querySelector('[aria-label="Dismiss notification"]') as HTMLButtonElement).click();
    expect(dismissed).toEqual([5]);
  });
});

describe("ConfirmDialog", () => {
  it("cancels from the backdrop unless busy, and shows Working… with both buttons disabled while busy", () => {
    const [busy, setBusy] = createSignal(false);
    const onCancel = vi.fn();
    const onConfirm = vi.fn();
    mount(() => (
      <ConfirmDialog
        open
        danger
        busy={busy()}
        title="Remove this account?"
        body="Its cached mail is deleted."
        confirmLabel="Remove"
        onCancel={onCancel}
        onConfirm={onConfirm}
      />
    ));
    const scrim = document.querySelector(".modal-scrim.compact") as HTMLButtonElement;
    const [cancel, confirm] = [...document.querySelectorAll(".confirm-actions button")] as HTMLButtonElement[];
    expect(document.querySelector('.confirm-dialog[role="alertdialog"][aria-modal="true"]')).not.toBeNull();
    expect(document.querySelector(".confirm-icon")!.className).toBe("confirm-icon is-danger");
    expect([cancel.textContent, confirm.textContent, confirm.className]).toEqual(["Cancel", "Remove", "solid-button is-danger"]);
    scrim.click();
    confirm.click();
    expect([onCancel.mock.calls.length, onConfirm.mock.calls.length]).toEqual([1, 1]);
    setBusy(true);
    scrim.click();
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect([confirm.textContent, cancel.disabled, confirm.disabled]).toEqual(["Working…", true, true]);
  });

  it("takes the focus, keeps Tab inside, answers Escape as Cancel unless busy, and gives the focus back", () => {
    const opener = document.createElement("button");
    document.body.append(opener);
    opener.focus();
    const [open, setOpen] = createSignal(true);
    const [busy, setBusy] = createSignal(false);
    const onCancel = vi.fn(() => setOpen(false));
    mount(() => (
      <ConfirmDialog open={open()} busy={busy()} title="Discard this draft?" body="It is lost." confirmLabel="Discard" onCancel={onCancel} onConfirm={() => {}} />
    ));
    const dialog = document.querySelector(".confirm-dialog")!;
    expect(document.getElementById(dialog.getAttribute("aria-labelledby")!)!.textContent).toBe("Discard this draft?");
    expect(document.getElementById(dialog.getAttribute("aria-describedby")!)!.textContent).toBe("It is lost.");
    const [cancel, confirm] = [...dialog.querySelectorAll("button")];
    expect(document.activeElement).toBe(cancel);
    const key = (key: string, shiftKey = false) => {
      const event = new KeyboardEvent("keydown", { key, shiftKey, bubbles: true, cancelable: true });
      return [handleLayerKey(event), event.defaultPrevented];
    };
    expect(key("Tab")).toEqual([false, false]); // the browser moves on to Discard
    confirm.focus();
    expect(key("Tab")).toEqual([true, true]);
    expect(document.activeElement).toBe(cancel);
    expect(key("Tab", true)).toEqual([true, true]);
    expect(document.activeElement).toBe(confirm);
    setBusy(true);
    expect(key("Escape")).toEqual([true, true]);
    expect(onCancel).not.toHaveBeenCalled();
    setBusy(false);
    confirm.focus();
    key("Escape");
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect(document.querySelector(".confirm-dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
    // Closed, it is no layer any more: the next Escape is the page's.
    expect(key("Escape")).toEqual([false, false]);
  });

  it("is absent while closed", () => {
    mount(() => <ConfirmDialog open={false} title="t" body="b" confirmLabel="c" onCancel={() => {}} onConfirm={() => {}} />);
    expect(document.querySelector(".confirm-layer")).toBeNull();
  });
});
