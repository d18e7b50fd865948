import { afterEach, describe, expect, it, vi } from "vitest";
import { render } from "solid-js/web";
import { createSignal } from "solid-js";
import {
  buildComposerDraft,
  buildDraft,
  commitRecipients,
  decodedSize,
  fitsAttachmentLimit,
  isDraftDirty,
  linkTarget,
  maxAttachmentBytes,
  readFileAsAttachment,
  signatureHtml,
} from "../../src/views/composer/composerDraft";
import { formatContact, recipientDisplayName } from "../../src/lib/recipients";
import { RecipientField } from "../../src/views/composer/RecipientField";
import { account, detail, message } from "./support/fixtures";

const initial = { to: ["Ada <ada@example.org>"], cc: [], subject: "Re: Plans", html: "<p><br></p>", inReplyTo: "<m1@example.org>", references: ["<m0@example.org>", "<m1@example.org>"] };
const fields = { to: ["Ada <ada@example.org>"], cc: [], bcc: [], subject: "Re: Plans", html: "<p><br></p>", attachments: [] };

const me = account("me", { email: "Me@Mail.example", signature: "Ada\n<Quill> & co" });

describe("composer drafts", () => {
  const source = detail(message("INBOX", 7, { subject: "RE: plans", fromName: "Bo", fromEmail: "bo@mail.example", messageId: "m7@x" }), {
    to: [{ name: "", email: "me@mail.example" }, { name: "Cy", email: "cy@mail.example" }],
    cc: [{ name: "Bo again", email: "BO@mail.example" }, { name: "Di", email: "di@mail.example" }, { name: "Cy", email: "CY@mail.example" }],
    references: ["m1@x", "m7@x"],
    text: "line one\n\nline <two>",
  });

  it("replies to all without repeating the account or the answered address, compared without case", () => {
    const draft = buildComposerDraft(me, "replyAll", source)!;
    expect(draft.initial.to).toEqual(["Bo <bo@mail.example>"]);
    expect(draft.initial.cc).toEqual(["Cy <cy@mail.example>", "Di <di@mail.example>"]);
    expect(draft.initial.subject).toBe("RE: plans");
    expect(draft.initial.references).toEqual(["m1@x", "m7@x"]);
    expect(draft.initial.inReplyTo).toBe("m7@x");
    expect(draft.initial.html).toContain("<div>line one</div><div><br></div><div>line &lt;two&gt;</div>");
    expect(draft.initial.html.endsWith(signatureHtml(me))).toBe(true);
  });

  it("quotes the original with its paragraphs and blank lines, whatever its line ends", () => {
    const quoted = (text: string) => {
      const html = buildComposerDraft(me, "reply", { ...source, text })!.initial.html;
      return html.slice(html.indexOf("<blockquote"), html.indexOf("</blockquote>")).replace(/^<blockquote[^>]*>/, "");
    };
    const greetingThenParagraph = "<div>Hi Ada,</div><div><br></div><div>The plan holds.</div>";
    for (const [text, expected] of [
      ["Hi Ada,\n\nThe plan holds.", greetingThenParagraph],
      ["Hi Ada,\r\n\r\nThe plan holds.\r\n", greetingThenParagraph + "<div><br></div>"],
      ["Hi Ada,\r\rThe plan holds.", greetingThenParagraph],
      ["Hi Ada,\r\n \t\r\nThe plan holds.", greetingThenParagraph],
      ["One.\r\n\r\n\r\nTwo,\r\nstill two.", "<div>One.</div><div><br></div><div><br></div><div>Two,</div><div>still two.</div>"],
    ]) {
      expect(quoted(text), JSON.stringify(text)).toBe(expected);
    }
  });

  it("answers the Reply-To contact first and adds the message id to the thread once", () => {
    const withReplyTo = { ...source, replyTo: [{ name: "", email: "list@mail.example" }], references: [], subject: "plans" };
    const draft = buildComposerDraft(me, "reply", withReplyTo)!;
    expect(draft.initial).toMatchObject({ to: ["list@mail.example"], cc: [], subject: "Re: plans", references: ["m7@x"] });
    const noId = buildComposerDraft(me, "reply", { ...withReplyTo, messageId: null, references: ["m1@x"] })!;
    expect([noId.initial.inReplyTo, noId.initial.references]).toEqual([null, ["m1@x"]]);
  });

  it("forwards with an escaped header and no second Fwd:", () => {
    const draft = buildComposerDraft(me, "forward", { ...source, subject: "fWd: <notes>" })!;
    expect(draft.initial).toMatchObject({ to: [], cc: [], subject: "fWd: <notes>", inReplyTo: null, references: [] });
    expect(draft.initial.html).toContain("From: Bo &lt;bo@mail.example&gt;");
    expect(draft.initial.html).toContain("Subject: fWd: &lt;notes&gt;");
  });

  it("starts a new message with one empty paragraph when the signature is blank", () => {
    expect(buildComposerDraft(account("x", { signature: "  \n " }), "new", null)!.initial.html).toBe("<p><br></p>");
    expect(signatureHtml(me)).toContain("Ada<br>&lt;Quill&gt; &amp; co");
    expect(buildComposerDraft(me, "reply", null)).toBeNull();
    expect([formatContact({ name: " ", email: "a@b.example" }), formatContact({ name: " Ab ", email: "a@b.example" })]).toEqual([
      "a@b.example",
      "Ab <a@b.example>",
    ]);
  });
});

describe("recipients", () => {
  it.each([
    [[], "a@example.org; b@example.org", ["a@example.org", "b@example.org"]],
    [["A@example.org"], "a@EXAMPLE.org", ["A@example.org"]],
    [[], "a@example.org, a@example.org ,, ;", ["a@example.org"]],
    [["x@example.org"], " ; , ", null],
  ])("committing to %j the text %j gives %j", (list, text, expected) => {
    expect(commitRecipients(list, text)).toEqual(expected);
  });

  it.each([
    ['"Ada Brenn" <ada@example.org>', "Ada Brenn"],
    ["  Lio Marr <lio@example.net> ", "Lio Marr"],
    ["ada@example.org", "ada@example.org"],
    ["<ada@example.org> trailing", "<ada@example.org> trailing"],
  ])("%j shows as %j", (entry, name) => {
    expect(recipientDisplayName(entry)).toBe(name);
  });
});

describe("attachments and links", () => {
  const attached = [{ name: "a", mime: "text/plain", data: "A".repeat(4 * 1024) }]; // 3,072 decoded bytes

  it.each([
    ["", 0],
    ["QQ==", 1],
    ["QUI=", 2],
    ["QUJD", 3],
    ["A".repeat(56).slice(0, 54) + "==", 40],
  ])("counts the Base64 text %j as %i decoded bytes", (data, bytes) => {
    expect(decodedSize(data)).toBe(bytes);
  });

  it("accepts exactly the limit and refuses one byte more", () => {
    expect(fitsAttachmentLimit(attached, [{ size: maxAttachmentBytes - 3072 }])).toBe(true);
    expect(fitsAttachmentLimit(attached, [{ size: maxAttachmentBytes - 3072 }, { size: 1 }])).toBe(false);
  });

  it("reads a file as Base64 with its type, or the generic type when it has none", async () => {
    await expect(readFileAsAttachment(new File(["hi"], "note.txt", { type: "text/plain" }))).resolves.toEqual({ name: "note.txt", mime: "text/plain", data: "aGk=" });
    await expect(readFileAsAttachment(new File([new Uint8Array([1])], "blob"))).resolves.toMatchObject({ mime: "application/octet-stream", data: "AQ==" });
  });

  it.each([
    ["", null],
    ["  example.org/page ", "https://example.org/page"],
    ["HTTP://example.org", "HTTP://example.org"],
    ["https://example.org", "https://example.org"],
  ])("a link typed as %j becomes %j", (typed, target) => {
    expect(linkTarget(typed)).toBe(target);
  });
});

describe("the draft", () => {
  it.each([
    [{}, false],
    [{ subject: "Re: Plans!" }, true],
    [{ bcc: ["b@example.org"] }, true],
    [{ html: "<p>x</p>" }, true],
    [{ attachments: [{ name: "a", mime: "x", data: "" }] }, true],
  ])("with changes %j is dirty: %s", (change, dirty) => {
    expect(isDraftDirty(initial, { ...fields, ...change })).toBe(dirty);
  });

  it("carries the threading headers, a trimmed subject and the HTML's text when the editor shows none", () => {
    const draft = buildDraft(initial, { ...fields, subject: "  Re: Plans  ", html: "<p><br></p>" }, "  ");
    expect(draft).toMatchObject({ subject: "Re: Plans", text: "", html: "<p><br></p>", inReplyTo: "<m1@example.org>", references: initial.references });
    expect(buildDraft(null, fields, "Hello\n")).toMatchObject({ text: "Hello", inReplyTo: null, references: [] });
  });
});

describe("RecipientField", () => {
  let dispose: (() => void) | undefined;
  afterEach(() => {
    dispose?.();
    document.body.innerHTML = "";
  });

  function mount(start: string[] = []) {
    const host = document.createElement("div");
    document.body.append(host);
    const [values, setValues] = createSignal(start);
    const onChange = vi.fn(setValues);
    dispose = render(() => <RecipientField label="To" values={values()} placeholder="Recipient email" onChange={onChange} />, host);
    const input = host.querySelector("input")!;
    const pills = () => Array.from(host.querySelectorAll(".recipient-pill")).map((p) => [p.textContent, p.getAttribute("title")]);
    const key = (k: string) => input.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true }));
    return { host, input, pills, key, onChange };
  }

  it("commits on Enter, removes the last pill on Backspace and shows names with the whole entry as tooltip", () => {
    const field = mount();
    field.input.value = '"Ada Brenn" <ada@example.org>; lio@example.net';
    field.key("Enter");
    expect(field.pills()).toEqual([["Ada Brenn", '"Ada Brenn" <ada@example.org>'], ["lio@example.net", "lio@example.net"]]);
    expect(field.input.value).toBe("");
    expect(field.input.placeholder).toBe("");
    field.key("Backspace");
    expect(field.pills()).toHaveLength(1);
    field.key("Backspace");
    field.key("Backspace");
    expect(field.pills()).toEqual([]);
    expect(field.onChange).toHaveBeenCalledTimes(3);
  });

  it("turns a pasted list into pills at once and leaves a single pasted address as text", () => {
    const field = mount(["a@example.org"]);
    const paste = (text: string) => {
      const event = new Event("paste", { bubbles: true, cancelable: true }) as ClipboardEvent;
      Object.defineProperty(event, "clipboardData", { value: { getData: () => text } });
      field.input.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect(paste("b@example.org")).toBe(false);
    field.input.value = "typed";
    expect(paste("c@example.org, A@example.org")).toBe(true);
    expect(field.pills().map(([name]) => name)).toEqual(["a@example.org", "c@example.org"]);
    expect(field.input.value).toBe("");
  });

  it("removes a pill with its button and commits on blur", () => {
    const field = mount(["a@example.org", "b@example.org"]);
    (field.host.querySelector('button[aria-label="Remove a@example.org"]') as HTMLButtonElement).click();
    expect(field.pills().map(([name]) => name)).toEqual(["b@example.org"]);
    field.input.value = "c@example.org";
    field.input.dispatchEvent(new FocusEvent("blur"));
    expect(field.pills().map(([name]) => name)).toEqual(["b@example.org", "c@example.org"]);
  });
});
