// The link between a rich-text editor's content-editable area and the document it edits. A
// document given from outside replaces the area's HTML only when it is not the one the area
// itself produced last (compared by serialisation), so a loaded document shows while the user's
// own typing never resets the caret; `emit` reads the area back and hands on the document when
// it changed.
import { useLayoutEffect, useRef } from "react";

export function useRichContent<D>(
  value: D,
  toHtml: (document: D) => string,
  read: (area: HTMLElement) => D,
  onChange: (document: D) => void,
) {
  const area = useRef<HTMLDivElement>(null);
  const produced = useRef<string | null>(null);

  useLayoutEffect(() => {
    const serialised = JSON.stringify(value);
    if (serialised === produced.current) return;
    const html = toHtml(value);
    if (area.current!.innerHTML !== html) area.current!.innerHTML = html;
    produced.current = serialised;
  }, [value, toHtml]);

  const emit = () => {
    const document = read(area.current!);
    const serialised = JSON.stringify(document);
    if (serialised === produced.current) return;
    produced.current = serialised;
    onChange(document);
  };

  return { area, emit };
}
