import { afterEach, describe, expect, it } from "vitest";
import { focusInLetter, listenForLetterKeys, pageKeyEvent } from "../../src/views/letterKeys";

function shellKey(key: string, mods: Record<string, boolean> = {}) {
  window.dispatchEvent(new CustomEvent(pageKeyEvent, { detail: { key, ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...mods } }));
}

describe("keys from inside the letter's frame", () => {
  afterEach(() => document.body.replaceChildren());

  it("are handed on only while the focus is inside the letter, from the element focused there", () => {
    const frame = document.createElement("iframe");
    frame.className = "email-frame";
    const button = document.createElement("button");
    document.body.append(frame, button);
    const link = frame.contentDocument!.createElement("a");
    link.href = "https://example.test/";
    frame.contentDocument!.body.append(link);
    const heard: [string, boolean, unknown][] = [];
    const stop = listenForLetterKeys((event) => heard.push([event.key, event.shiftKey, event.target]));

    button.focus();
    shellKey("j");
    expect(heard).toEqual([]);
    expect(focusInLetter()).toBeNull();

    frame.focus();
    link.focus();
    shellKey("R", { shiftKey: true });
    shellKey("Escape");
    window.dispatchEvent(new CustomEvent(pageKeyEvent, { detail: { key: 7 } }));
    expect(heard.map(([key, shift]) => [key, shift])).toEqual([["R", true], ["Escape", false]]);
    expect(heard.map(([, , target]) => target)).toEqual([link, link]);

    stop();
    shellKey("k");
    expect(heard).toHaveLength(2);
  });
});
