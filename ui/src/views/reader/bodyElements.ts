// The elements of one tag in a message body, listed so that nothing keeps the
// body's document. The engine keeps the answer of a querySelectorAll for a
// bare tag or class name on the document until the tree changes, and the
// elements in that answer keep the document alive: a document that was parsed
// only to be reworked and dropped would stay until memory runs short. A tag's
// collection is not kept that way.
export function elementsOfTag<K extends keyof HTMLElementTagNameMap>(root: Document | Element, tag: K): HTMLElementTagNameMap[K][] {
  return Array.from(root.getElementsByTagName(tag));
}
