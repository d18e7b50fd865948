// The recipient rules against the table the core's tests read too
// (tests/message/fixtures/recipients.json): what the page writes and splits is
// what the core's split reads back.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { render } from "solid-js/web";
import { createSignal } from "solid-js";
import { formatContact, recipientDisplayName, splitRecipients } from "../../src/lib/recipients";
import { commitRecipients } from "../../src/views/composer/composerDraft";
import { RecipientField } from "../../src/views/composer/RecipientField";

interface Table {
  contacts: { name: string; email: string; entry: string; mailbox: [string, string] }[];
  typed: { text: string; entries: string[] }[];
}

const table = JSON.parse(readFileSync(join(__dirname, "../../../tests/message/fixtures/recipients.json"), "utf8")) as Table;

describe("recipient texts shared with the core", () => {
  it.each(table.contacts)("writes the contact $name <$email> as one entry the pill names", (row) => {
    expect(formatContact({ name: row.name, email: row.email })).toBe(row.entry);
    expect(splitRecipients(row.entry)).toEqual([row.entry]);
    expect(recipientDisplayName(row.entry)).toBe(row.mailbox[0] || row.entry);
  });

  it.each(table.typed)("commits $text as $entries", (row) => {
    expect(commitRecipients([], row.text)).toEqual(row.entries);
  });
});

describe("typing and pasting into a recipient field", () => {
  let dispose: (() => void) | undefined;
  afterEach(() => {
    dispose?.();
    document.body.innerHTML = "";
  });

  function mount() {
    const host = document.createElement("div");
    document.body.append(host);
    const [values, setValues] = createSignal<string[]>([]);
    dispose = render(() => <RecipientField label="To" values={values()} placeholder="Recipient email" onChange={setValues} />, host);
    const input = host.querySelector("input")!;
    /** One key as the browser would: the character lands unless the field took the key. */
    const press = (key: string) => {
      const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
      input.dispatchEvent(event);
      if (!event.defaultPrevented && key.length === 1) input.value += key;
    };
    const paste = (text: string) => {
      const event = new Event("paste", { bubbles: true, cancelable: true }) as ClipboardEvent;
      Object.defineProperty(event, "clipboardData", { value: { getData: () => text } });
      input.dispatchEvent(event);
      if (!event.defaultPrevented) input.value += text;
    };
    return { input, values, press, paste };
  }

  it.each(table.typed)("typing $text and Enter gives $entries", (row) => {
    const field = mount();
    for (const key of row.text) field.press(key);
    field.press("Enter");
    expect(field.values()).toEqual(row.entries);
  });

  it.each(table.typed)("pasting $text and Enter gives $entries", (row) => {
    const field = mount();
    field.paste(row.text);
    field.press("Enter");
    expect(field.values()).toEqual(row.entries);
  });

  it("commits a bare address at the comma and keeps a comma inside quotes as typed", () => {
    const field = mount();
    for (const key of "ann@example.test,") field.press(key);
    expect([field.values(), field.input.value]).toEqual([["ann@example.test"], ""]);
    for (const key of '"Doe, Jane') field.press(key);
    expect([field.values(), field.input.value]).toEqual([["ann@example.test"], '"Doe, Jane']);
    // A quoted name pasted alone stays text until Enter, like any single address.
    field.input.value = "";
    field.paste('"Doe, Jane" <jane@example.test>');
    expect([field.values(), field.input.value]).toEqual([["ann@example.test"], '"Doe, Jane" <jane@example.test>']);
  });
});
