// A snippet's expansion: the rendering of its document (the plain text stored with the snippet,
// the HTML the editor shows and whose length in code points is held to 4000), and the reading of
// the editor's content back into a document. As in the core, a link becomes markup only for the
// schemes a snippet may hold, so a stored link of another scheme never reaches the page as an
// anchor.
import type { SnippetBlock, SnippetDocument, SnippetSpan } from "../../bindings/types";
import { escapeHtml } from "../../html";

export const MAX_EXPANSION_CODE_POINTS = 4000;
export const MAX_TRIGGER_CODE_POINTS = 60;

export const emptySnippetDocument = (): SnippetDocument => ({
  blocks: [{ kind: "paragraph", spans: [] }],
});

export const isAllowedLink = (link: string) => /^(https?:\/\/|mailto:)/i.test(link);
export const codePoints = (text: string) => [...text].length;

export interface Rendered {
  text: string;
  html: string;
}

function renderSpans(spans: SnippetSpan[]): Rendered {
  let text = "";
  let html = "";
  for (const span of spans) {
    text += span.text;
    let piece = escapeHtml(span.text);
    if (span.bold) piece = `<strong>${piece}</strong>`;
    if (span.italic) piece = `<em>${piece}</em>`;
    if (span.link !== null && isAllowedLink(span.link))
      piece = `<a href="${escapeHtml(span.link)}">${piece}</a>`;
    html += piece;
  }
  return { text, html };
}

function renderBlock(block: SnippetBlock): Rendered {
  if (block.kind === "paragraph") {
    const spans = renderSpans(block.spans);
    return { text: spans.text, html: `<p>${spans.html || "<br>"}</p>` };
  }
  const ordered = block.kind === "ordered_list";
  const items = block.items.map((item) => renderSpans(item.spans));
  return {
    text: items.map((item, i) => `${ordered ? `${i + 1}. ` : "- "}${item.text}`).join("\n"),
    html: `${ordered ? "<ol>" : "<ul>"}${items.map((item) => `<li>${item.html}</li>`).join("")}${ordered ? "</ol>" : "</ul>"}`,
  };
}

export function renderSnippetDocument(document: SnippetDocument): Rendered & { count: number } {
  const blocks = document.blocks.map(renderBlock);
  const html = blocks.map((b) => b.html).join("");
  return { text: blocks.map((b) => b.text).join("\n"), html, count: codePoints(html) };
}

interface Marks {
  bold: boolean;
  italic: boolean;
  link: string | null;
}

function readSpans(node: Node, marks: Marks, into: SnippetSpan[]) {
  if (node.nodeType === Node.TEXT_NODE) {
    const text = node.textContent ?? "";
    if (text !== "") into.push({ text, ...marks });
    return;
  }
  if (!(node instanceof HTMLElement) || node.tagName === "BR") return;
  const tag = node.tagName;
  const href = tag === "A" ? (node.getAttribute("href") ?? "").trim() : "";
  const own: Marks = {
    bold: marks.bold || tag === "B" || tag === "STRONG",
    italic: marks.italic || tag === "I" || tag === "EM",
    link: href !== "" && isAllowedLink(href) ? href : marks.link,
  };
  for (const child of node.childNodes) readSpans(child, own, into);
}

// The spans of one block, neighbours with the same marks made one.
function spansOf(node: Node): SnippetSpan[] {
  const read: SnippetSpan[] = [];
  readSpans(node, { bold: false, italic: false, link: null }, read);
  const merged: SnippetSpan[] = [];
  for (const span of read) {
    const last = merged.at(-1);
    if (last && last.bold === span.bold && last.italic === span.italic && last.link === span.link) {
      merged[merged.length - 1] = { ...last, text: last.text + span.text };
    } else {
      merged.push(span);
    }
  }
  return merged;
}

export function readSnippetEditor(area: HTMLElement): SnippetDocument {
  if ((area.textContent ?? "").trim() === "") return emptySnippetDocument();
  const blocks: SnippetBlock[] = [];
  for (const child of area.childNodes) {
    const tag = child instanceof HTMLElement ? child.tagName : "";
    if (tag === "UL" || tag === "OL") {
      const items = [...(child as HTMLElement).children]
        .filter((item) => item.tagName === "LI")
        .map((item) => ({ spans: spansOf(item) }));
      if (items.length > 0)
        blocks.push({ kind: tag === "UL" ? "bullet_list" : "ordered_list", items });
    } else {
      blocks.push({ kind: "paragraph", spans: spansOf(child) });
    }
  }
  return blocks.length > 0 ? { blocks } : emptySnippetDocument();
}
