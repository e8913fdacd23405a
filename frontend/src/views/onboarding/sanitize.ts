// The practice output's rich text arrives as HTML from the core and is shown in the page, so it
// passes through a strict filter first: paragraphs, line breaks, bold, italics, lists and links
// survive without attributes; any other element becomes its text; a link must be an absolute
// http, https or mailto address, or the whole text is refused and the plain text is shown.
const ALLOWED = new Set(["P", "BR", "STRONG", "EM", "UL", "OL", "LI", "A"]);
const LINK_SCHEMES = new Set(["http:", "https:", "mailto:"]);

// The sanitised HTML, or null when the text is refused.
export function sanitizePracticeHtml(html: string): string | null {
  let body: HTMLElement;
  try {
    body = new DOMParser().parseFromString(html, "text/html").body;
  } catch {
    return null;
  }
  if (!body) return null;
  // Children before their parents, so that a replaced element's text already holds what its
  // allowed children became.
  const elements = [...body.querySelectorAll("*")].reverse();
  for (const element of elements) {
    if (!ALLOWED.has(element.tagName)) {
      element.replaceWith(element.ownerDocument.createTextNode(element.textContent ?? ""));
      continue;
    }
    const href = element.tagName === "A" ? (element.getAttribute("href") ?? "").trim() : null;
    for (const name of element.getAttributeNames()) element.removeAttribute(name);
    if (href === null) continue;
    let url: URL;
    try {
      url = new URL(href);
    } catch {
      return null;
    }
    if (!LINK_SCHEMES.has(url.protocol)) return null;
    element.setAttribute("href", url.href);
    element.setAttribute("rel", "noreferrer");
  }
  return body.innerHTML;
}
