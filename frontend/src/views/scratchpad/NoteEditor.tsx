// A note's rich-text editor: a content-editable region that the browser's own editing commands
// format (bold, italic, underline from the keyboard), read back into a document after every
// input.
import type { ScratchpadDocument } from "../../bindings/types";
import { useRichContent } from "../richContent";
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
  const { area, emit: read } = useRichContent(value, documentToHtml, readEditor, onChange);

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
