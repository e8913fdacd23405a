import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { Modal } from "../src/views/Modal";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// Presses Tab (or Shift+Tab) where the focus is, as the keyboard does, and answers the name of
// the field that has the focus afterwards; the dialog's handler must take the key.
function tab(shiftKey = false): string {
  const from = document.activeElement!;
  const handled = !fireEvent.keyDown(from, { key: "Tab", code: "Tab", shiftKey });
  expect(handled, `Tab from ${from.getAttribute("aria-label")} was left to the page`).toBe(true);
  return document.activeElement?.getAttribute("aria-label") ?? document.activeElement!.tagName;
}

describe("a modal dialog's focus", () => {
  afterEach(cleanup);

  it("goes round every field in order, text areas and rich-text editors too, never into an editor's links", () => {
    render(
      <Modal label="Edit" onDismiss={null}>
        <input aria-label="Trigger" data-autofocus />
        <div role="textbox" aria-label="Expansion" contentEditable suppressContentEditableWarning>
          See <a href="https://example.com">the site</a>
        </div>
        <textarea aria-label="Notes" />
        <textarea aria-label="Locked notes" disabled />
        <span aria-label="Read only" contentEditable={false} />
        <button type="button" aria-label="Bold" disabled />
        <button type="button" aria-label="Save" />
      </Modal>,
    );
    expect(document.activeElement).toBe(screen.getByRole("textbox", { name: "Trigger" }));
    const forward = [tab(), tab(), tab(), tab()];
    expect(forward).toEqual(["Expansion", "Notes", "Save", "Trigger"]);
    const back = [tab(true), tab(true), tab(true), tab(true)];
    expect(back).toEqual(["Save", "Notes", "Expansion", "Trigger"]);
  });
});
