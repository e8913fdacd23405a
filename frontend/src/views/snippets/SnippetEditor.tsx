// The snippet dialog's rich-text editor: a content-editable area formatted with the browser's
// editing commands (bold, italic, lists) and a small form that inserts a link, a toolbar, and the
// count of the rendered HTML against its limit. After every input and every command the area is
// read back and the document handed on.
import { useState, type KeyboardEvent, type ReactNode } from "react";
import type { SnippetDocument } from "../../bindings/types";
import { useRichContent } from "../richContent";
import {
  isAllowedLink,
  MAX_EXPANSION_CODE_POINTS,
  readSnippetEditor,
  renderSnippetDocument,
} from "./document";

export const EXAMPLE_URL = "https://example.com";

const BLOCKS = new Set(["P", "DIV", "UL", "OL", "LI"]);
const renderHtml = (document: SnippetDocument) => renderSnippetDocument(document).html;

interface LinkForm {
  text: string;
  url: string;
  range: Range | null;
}

function ToolButton({
  label,
  onRun,
  children,
}: {
  label: string;
  onRun: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      className="snippet-tool"
      aria-label={label}
      title={label}
      // Keeps the focus, and so the selection, in the area.
      onMouseDown={(event) => event.preventDefault()}
      onClick={onRun}
    >
      {children}
    </button>
  );
}

export function SnippetEditor({
  value,
  onChange,
}: {
  value: SnippetDocument;
  onChange: (document: SnippetDocument) => void;
}) {
  const { area, emit } = useRichContent(value, renderHtml, readSnippetEditor, onChange);
  const [link, setLink] = useState<LinkForm | null>(null);

  const run = (command: string) => {
    area.current!.focus();
    document.execCommand(command);
    emit();
  };

  const openLink = () => {
    const selection = document.getSelection();
    const range = selection && selection.rangeCount > 0 ? selection.getRangeAt(0) : null;
    const inside = range !== null && area.current!.contains(range.commonAncestorContainer);
    setLink({
      text: inside ? range.toString() : "",
      url: EXAMPLE_URL,
      range: inside ? range.cloneRange() : null,
    });
  };

  const applyLink = (form: LinkForm) => {
    const element = area.current!;
    element.focus();
    let range = form.range;
    if (!range) {
      // The end of the last line: inside the last paragraph or list item, so that the link
      // joins that line instead of making a block of its own.
      let end: Element = element;
      while (end.lastElementChild && BLOCKS.has(end.lastElementChild.tagName))
        end = end.lastElementChild;
      range = document.createRange();
      range.selectNodeContents(end);
      range.collapse(false);
    }
    range.deleteContents();
    const anchor = document.createElement("a");
    anchor.href = form.url.trim();
    anchor.textContent = form.text;
    range.insertNode(anchor);
    range.setStartAfter(anchor);
    range.collapse(true);
    const selection = document.getSelection()!;
    selection.removeAllRanges();
    selection.addRange(range);
    setLink(null);
    emit();
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (!(event.metaKey || event.ctrlKey)) return;
    const key = event.key.toLowerCase();
    if (key !== "b" && key !== "i" && key !== "k") return;
    event.preventDefault();
    if (key === "k") openLink();
    else run(key === "b" ? "bold" : "italic");
  };

  const count = renderSnippetDocument(value).count;
  return (
    <div className="snippet-editor">
      <div
        ref={area}
        className="snippet-area"
        role="textbox"
        aria-label="Expansion"
        aria-multiline="true"
        contentEditable
        suppressContentEditableWarning
        onInput={emit}
        onKeyDown={onKeyDown}
      />
      {link && (
        <div className="snippet-link-form" role="group" aria-label="Insert link">
          <label>
            <span>TEXT</span>
            <input
              className="text-field"
              aria-label="Link text"
              autoFocus
              value={link.text}
              onChange={(e) => setLink({ ...link, text: e.target.value })}
            />
          </label>
          <label>
            <span>URL</span>
            <input
              className="text-field"
              aria-label="URL"
              placeholder={EXAMPLE_URL}
              value={link.url}
              onChange={(e) => setLink({ ...link, url: e.target.value })}
            />
          </label>
          <div className="snippet-link-actions">
            <button type="button" className="button" onClick={() => setLink(null)}>
              Cancel
            </button>
            <button
              type="button"
              className="button primary"
              disabled={link.text === "" || !isAllowedLink(link.url.trim())}
              onClick={() => applyLink(link)}
            >
              Apply
            </button>
          </div>
        </div>
      )}
      <div className="snippet-editor-bar">
        <div className="snippet-tools">
          <ToolButton label="Bold (Cmd+B)" onRun={() => run("bold")}>
            <b>B</b>
          </ToolButton>
          <ToolButton label="Italic (Cmd+I)" onRun={() => run("italic")}>
            <i>I</i>
          </ToolButton>
          <ToolButton label="Bullet list" onRun={() => run("insertUnorderedList")}>
            <svg
              width="16"
              height="16"
              viewBox="0 0 20 20"
              fill="none"
              stroke="currentColor"
              strokeWidth="1.6"
              strokeLinecap="round"
              aria-hidden="true"
            >
              <path d="M8 5.5h9M8 10h9M8 14.5h9M3.5 5.5h.01M3.5 10h.01M3.5 14.5h.01" />
            </svg>
          </ToolButton>
          <ToolButton label="Numbered list" onRun={() => run("insertOrderedList")}>
            <svg
              width="16"
              height="16"
              viewBox="0 0 20 20"
              fill="none"
              stroke="currentColor"
              strokeWidth="1.6"
              strokeLinecap="round"
              aria-hidden="true"
            >
              <path d="M8 5.5h9M8 10h9M8 14.5h9M3 4.5l1-.5v3M3 12h2l-2 3h2" />
            </svg>
          </ToolButton>
          <ToolButton label="Insert link (Cmd+K)" onRun={openLink}>
            <svg
              width="16"
              height="16"
              viewBox="0 0 20 20"
              fill="none"
              stroke="currentColor"
              strokeWidth="1.6"
              strokeLinecap="round"
              aria-hidden="true"
            >
              <path d="M8.5 11.5a3.5 3.5 0 0 0 5 0l2.5-2.5a3.5 3.5 0 0 0-5-5l-1 1M11.5 8.5a3.5 3.5 0 0 0-5 0L4 11a3.5 3.5 0 0 0 5 5l1-1" />
            </svg>
          </ToolButton>
        </div>
        <span className={`snippet-count${count > MAX_EXPANSION_CODE_POINTS ? " over" : ""}`}>
          {count}/{MAX_EXPANSION_CODE_POINTS}
        </span>
      </div>
    </div>
  );
}
