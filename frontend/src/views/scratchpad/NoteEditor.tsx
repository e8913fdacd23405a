// A note's rich-text editor: a content-editable region that the browser's own editing commands
// format (bold, italic, underline from the keyboard), read back into a document after every
// input. A document given from outside (a loaded note) replaces the content only when it is not
// the one the editor itself produced last, so typing never resets the caret.
import { useLayoutEffect, useRef } from "react";
import type { ScratchpadDocument } from "../../bindings/types";
import { documentToHtml, readEditor } from "./document";

export function NoteEditor({
  document: value,
  disabled,
  onChange,
}: {
  document: ScratchpadDocument;
  disabled: boolean;
  onChange: (document: ScratchpadDocument) => void;
}) {
  const area = useRef<HTMLDivElement>(null);
  const produced = useRef<string | null>(null);

  useLayoutEffect(() => {
    const element = area.current!;
    const serialised = JSON.stringify(value);
    if (serialised === produced.current) return;
    const html = documentToHtml(value);
    if (element.innerHTML !== html) element.innerHTML = html;
    produced.current = serialised;
  }, [value]);

  const read = () => {
    const document = readEditor(area.current!);
    const serialised = JSON.stringify(document);
    if (serialised === produced.current) return;
    produced.current = serialised;
    onChange(document);
  };

  return (
    <div
      ref={area}
      className="note-editor"
      role="textbox"
      aria-label="Note text"
      aria-multiline="true"
      aria-disabled={disabled || undefined}
      contentEditable={!disabled}
      suppressContentEditableWarning
      onInput={read}
      onPaste={(event) => {
        // Formatting from elsewhere is dropped: the clipboard's plain text goes in as typed.
        event.preventDefault();
        document.execCommand("insertText", false, event.clipboardData.getData("text/plain"));
        read();
      }}
    />
  );
}
