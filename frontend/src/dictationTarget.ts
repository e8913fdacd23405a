// Where a dictation into one of our own windows lands: the editable element that had the focus
// when the recording stopped, remembered with everything that must still hold when the text
// arrives (the same element, focused, in the same document scope, with the same value and
// selection). A target that changed in between is refused, so the text never lands in a field
// the user has left or edited meanwhile.

// The attribute by which an editor that shows one document at a time names the shown document.
export const DOCUMENT_SCOPE_ATTRIBUTE = "data-dictation-document";

interface Scope {
  element: Element;
  documentId: string;
}

export type CapturedTarget =
  | {
      kind: "control";
      element: HTMLInputElement | HTMLTextAreaElement;
      scope: Scope | null;
      value: string;
      start: number;
      end: number;
      direction: HTMLInputElement["selectionDirection"];
    }
  | {
      kind: "rich";
      element: HTMLElement;
      scope: Scope | null;
      html: string;
      anchorNode: Node;
      anchorOffset: number;
      focusNode: Node;
      focusOffset: number;
    };

function scopeOf(element: Element): Scope | null {
  const found = element.closest(`[${DOCUMENT_SCOPE_ATTRIBUTE}]`);
  return found
    ? { element: found, documentId: found.getAttribute(DOCUMENT_SCOPE_ATTRIBUTE) ?? "" }
    : null;
}

function isTextField(element: Element | null): element is HTMLInputElement | HTMLTextAreaElement {
  const view = element?.ownerDocument.defaultView;
  if (!element || !view) return false;
  const field =
    element instanceof view.HTMLTextAreaElement ||
    (element instanceof view.HTMLInputElement &&
      (element.type === "text" || element.type === "search"));
  // :disabled also covers a field inside a disabled fieldset.
  return field && !element.matches(":disabled") && !element.readOnly;
}

function isContentEditable(element: HTMLElement): boolean {
  // Browsers answer isContentEditable; a document without that property (jsdom) is asked the
  // attribute of the nearest element that sets it.
  if (typeof element.isContentEditable === "boolean") return element.isContentEditable;
  const host = element.closest("[contenteditable]");
  return host !== null && host.getAttribute("contenteditable") !== "false";
}

// The rich-text check: editable, not marked disabled or read-only, and holding the one range of
// the selection at both ends.
function richSelection(element: Element | null): Selection | null {
  const view = element?.ownerDocument.defaultView;
  if (!element || !view || !(element instanceof view.HTMLElement)) return null;
  if (!isContentEditable(element)) return null;
  if (
    element.getAttribute("aria-disabled") === "true" ||
    element.getAttribute("aria-readonly") === "true"
  ) {
    return null;
  }
  const selection = element.ownerDocument.getSelection();
  if (!selection || selection.rangeCount !== 1) return null;
  const { anchorNode, focusNode } = selection;
  if (!anchorNode || !focusNode || !element.contains(anchorNode) || !element.contains(focusNode))
    return null;
  return selection;
}

// What a capture request finds: the focused editable element, or nothing.
export function captureTarget(doc: Document): CapturedTarget | null {
  const active = doc.activeElement;
  if (!doc.hasFocus() || !active || !active.isConnected) return null;
  const scope = scopeOf(active);
  if (scope && scope.documentId === "") return null;
  if (isTextField(active)) {
    const { selectionStart: start, selectionEnd: end } = active;
    if (start === null || end === null) return null;
    return {
      kind: "control",
      element: active,
      scope,
      value: active.value,
      start,
      end,
      direction: active.selectionDirection,
    };
  }
  const selection = richSelection(active);
  if (!selection) return null;
  return {
    kind: "rich",
    element: active as HTMLElement,
    scope,
    html: active.innerHTML,
    anchorNode: selection.anchorNode!,
    anchorOffset: selection.anchorOffset,
    focusNode: selection.focusNode!,
    focusOffset: selection.focusOffset,
  };
}

function sameScope(target: CapturedTarget): boolean {
  const now = scopeOf(target.element);
  if (!target.scope || !now) return !target.scope && !now;
  return (
    now.element === target.scope.element &&
    now.element.isConnected &&
    now.element.getAttribute(DOCUMENT_SCOPE_ATTRIBUTE) === target.scope.documentId
  );
}

// Sets a field's value through the element's own setter, so that a UI framework that tracks the
// value it last set sees the change.
function setNativeValue(element: HTMLInputElement | HTMLTextAreaElement, value: string) {
  const view = element.ownerDocument.defaultView!;
  const prototype =
    element instanceof view.HTMLTextAreaElement ? view.HTMLTextAreaElement : view.HTMLInputElement;
  Object.getOwnPropertyDescriptor(prototype.prototype, "value")!.set!.call(element, value);
}

// The spacing rule of every insertion, here as in other applications: a dictation that begins
// with a letter or digit gets one space before it after a letter or digit, sentence or clause
// punctuation (. , ; : ? ! and the ellipsis), a closing bracket or a closing quotation mark; a
// straight quote closes when one of those stands right before it, else it opens. Nothing is
// separated at the start of a field, a block or a line, after white space, an opening bracket or
// quote, or anything else.
const LETTER_OR_DIGIT = /^[\p{L}\p{Nd}]$/u;
const ENDS_WORD_OR_CLAUSE = /^[\p{L}\p{Nd}\p{Pe}\p{Pf}.,;:?!\u2026]$/u;
const STRAIGHT_QUOTE = /^["']$/;

// `before`: the text before the caret (of which the last two characters matter).
function separated(before: string, text: string): string {
  const first = String.fromCodePoint(text.codePointAt(0) ?? 0x20);
  const tail = Array.from(before).slice(-2);
  const last = tail.at(-1);
  const previous = tail.length === 2 ? tail[0] : undefined;
  const closes =
    last !== undefined &&
    (STRAIGHT_QUOTE.test(last)
      ? previous !== undefined && ENDS_WORD_OR_CLAUSE.test(previous)
      : ENDS_WORD_OR_CLAUSE.test(last));
  return closes && LETTER_OR_DIGIT.test(first) ? ` ${text}` : text;
}

const BLOCKS = "p, li, div, h1, h2, h3, h4, h5, h6, blockquote, pre, td, th";

// The last characters before `range` in rich text, read within its block: nothing at the
// block's start, and only what follows a line break.
function textBeforeRange(editor: HTMLElement, range: Range): string {
  const start = range.startContainer;
  const startElement = start instanceof Element ? start : start.parentElement;
  const block = startElement?.closest(BLOCKS);
  const before = editor.ownerDocument.createRange();
  before.setStart(block && editor.contains(block) ? block : editor, 0);
  before.setEnd(start, range.startOffset);
  // Walks what precedes the caret backwards, gathering text until two characters or a line break.
  let gathered = "";
  const gather = (node: Node): boolean => {
    for (let child = node.lastChild; child; child = child.previousSibling) {
      if (child.nodeType === Node.TEXT_NODE) {
        gathered = (child as Text).data + gathered;
        if (Array.from(gathered).length >= 2) return true;
      } else if (child.nodeName === "BR") {
        return true;
      } else if (gather(child)) {
        return true;
      }
    }
    return false;
  };
  gather(before.cloneContents());
  return gathered;
}

// Puts the text in place of the captured selection when nothing about the target changed;
// answers whether it did.
export function insertIntoTarget(doc: Document, target: CapturedTarget, text: string): boolean {
  const element = target.element;
  if (
    !doc.hasFocus() ||
    !element.isConnected ||
    doc.activeElement !== element ||
    !sameScope(target)
  )
    return false;
  if (target.kind === "control") {
    if (
      !isTextField(element) ||
      element.value !== target.value ||
      element.selectionStart !== target.start ||
      element.selectionEnd !== target.end ||
      element.selectionDirection !== target.direction
    ) {
      return false;
    }
    const inserted = separated(target.value.slice(0, target.start), text);
    setNativeValue(
      element,
      target.value.slice(0, target.start) + inserted + target.value.slice(target.end),
    );
    const caret = target.start + inserted.length;
    element.setSelectionRange(caret, caret);
    element.dispatchEvent(
      new doc.defaultView!.InputEvent("input", {
        bubbles: true,
        inputType: "insertText",
        data: inserted,
      }),
    );
    return true;
  }
  const selection = richSelection(element);
  if (
    element.innerHTML !== target.html ||
    !selection ||
    selection.anchorNode !== target.anchorNode ||
    selection.anchorOffset !== target.anchorOffset ||
    selection.focusNode !== target.focusNode ||
    selection.focusOffset !== target.focusOffset
  ) {
    return false;
  }
  // As if typed: the editor's own input handling and the undo history see it.
  const before = textBeforeRange(element, selection.getRangeAt(0));
  return doc.execCommand("insertText", false, separated(before, text));
}
