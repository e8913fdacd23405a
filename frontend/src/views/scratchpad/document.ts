// A scratchpad note's rich text: the HTML the editor shows and the copy puts on the clipboard,
// its plain text (one line per block), and the reading of the editor's own content back into a
// document after every input, from whatever markup the browser's editing commands produced.
import type { ScratchpadBlock, ScratchpadDocument, ScratchpadSpan } from "../../bindings/types";
import { escapeHtml } from "../../html";

export const emptyDocument = (): ScratchpadDocument => ({
  blocks: [{ kind: "paragraph", spans: [] }],
});

function spanHtml(span: ScratchpadSpan): string {
  let html = escapeHtml(span.text).replace(/\n/g, "<br>");
  if (span.bold) html = `<strong>${html}</strong>`;
  if (span.italic) html = `<em>${html}</em>`;
  if (span.underline) html = `<u>${html}</u>`;
  return html;
}

const blockText = (block: ScratchpadBlock) => block.spans.map((s) => s.text).join("");
const blockHtml = (block: ScratchpadBlock) =>
  blockText(block) === "" ? "<br>" : block.spans.map(spanHtml).join("");

export function documentToHtml(document: ScratchpadDocument): string {
  let html = "";
  let open: "bullet" | "numbered" | null = null;
  const close = () => {
    if (open) html += open === "bullet" ? "</ul>" : "</ol>";
    open = null;
  };
  for (const block of document.blocks) {
    if (block.kind === "paragraph") {
      close();
      html += `<p>${blockHtml(block)}</p>`;
      continue;
    }
    if (open !== block.kind) {
      close();
      html += block.kind === "bullet" ? "<ul>" : "<ol>";
      open = block.kind;
    }
    html += `<li>${blockHtml(block)}</li>`;
  }
  close();
  return html;
}

export function documentToText(document: ScratchpadDocument): string {
  let number = 0;
  return document.blocks
    .map((block) => {
      number = block.kind === "numbered" ? number + 1 : 0;
      const text = blockText(block);
      return block.kind === "bullet"
        ? `• ${text}`
        : block.kind === "numbered"
          ? `${number}. ${text}`
          : text;
    })
    .join("\n");
}

interface Styles {
  bold: boolean;
  italic: boolean;
  underline: boolean;
}

const plain: Styles = { bold: false, italic: false, underline: false };

// The styles an element adds: by its tag, or by its inline style, as editing commands that work
// with CSS write them.
function stylesOf(element: HTMLElement, inherited: Styles): Styles {
  const tag = element.tagName;
  const weight = element.style.fontWeight;
  const decoration = `${element.style.textDecoration} ${element.style.textDecorationLine}`;
  return {
    bold:
      inherited.bold ||
      tag === "B" ||
      tag === "STRONG" ||
      weight === "bold" ||
      Number(weight) >= 600,
    italic: inherited.italic || tag === "I" || tag === "EM" || element.style.fontStyle === "italic",
    underline: inherited.underline || tag === "U" || decoration.includes("underline"),
  };
}

function readSpans(node: Node, styles: Styles, into: ScratchpadSpan[]) {
  if (node.nodeType === Node.TEXT_NODE) {
    const text = node.textContent ?? "";
    if (text !== "") into.push({ text, ...styles });
    return;
  }
  if (!(node instanceof HTMLElement)) return;
  if (node.tagName === "BR") {
    into.push({ text: "\n", ...styles });
    return;
  }
  const own = stylesOf(node, styles);
  for (const child of node.childNodes) readSpans(child, own, into);
}

function readBlocks(
  element: HTMLElement,
  kind: ScratchpadBlock["kind"],
  styles: Styles,
  into: ScratchpadBlock[],
) {
  const start = into.length;
  const only = element.childNodes;
  const lineBreakOnly =
    only.length === 1 && only[0] instanceof HTMLElement && only[0].tagName === "BR";
  if (!lineBreakOnly) {
    let pending: ScratchpadSpan[] = [];
    const end = () => {
      if (pending.length > 0) into.push({ kind, spans: pending });
      pending = [];
    };
    for (const child of element.childNodes) {
      const tag = child instanceof HTMLElement ? child.tagName : "";
      if (tag === "UL" || tag === "OL") {
        end();
        const list = child as HTMLElement;
        const listStyles = stylesOf(list, styles);
        for (const item of list.children) {
          if (item.tagName === "LI") {
            const li = item as HTMLElement;
            readBlocks(li, tag === "UL" ? "bullet" : "numbered", stylesOf(li, listStyles), into);
          }
        }
      } else if (tag === "P" || tag === "DIV") {
        end();
        readBlocks(child as HTMLElement, kind, stylesOf(child as HTMLElement, styles), into);
      } else {
        readSpans(child, styles, pending);
      }
    }
    end();
  }
  if (into.length === start) into.push({ kind, spans: [] });
}

export function readEditor(element: HTMLElement): ScratchpadDocument {
  const blocks: ScratchpadBlock[] = [];
  readBlocks(element, "paragraph", plain, blocks);
  return { blocks };
}
