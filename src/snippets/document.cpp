/*
 * Converts snippet documents between their stored form and the model, and renders them as plain
 * text and HTML in one pass. Reading goes from strict JSON parsing to the record decoder, with the
 * plain expansion text standing in where no JSON is stored. Rendering works from spans up through
 * list items to blocks, and all span text and links written to the HTML pass through the same
 * escaping.
 */
#include "snippets/document.hpp"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <utility>

#include "base/json_decode.hpp"
#include "base/json_writer.hpp"

namespace corvane::snippets {

std::string write_document_json(const SnippetDocument& document) { return json::to_text(document); }

expected<SnippetDocument, std::string> read_document(const json::Value& value) {
  return records::read_record<SnippetDocument>(value);
}

expected<SnippetDocument, std::string> read_document_json(std::string_view text) {
  auto value = json::parse_strict(text);
  if (!value) return unexpected(value.error());
  return read_document(*value);
}

SnippetDocument document_from_text(std::string_view text) {
  SnippetDocument document;
  document.blocks.push_back(
      Paragraph{{SnippetSpan{std::string(text), false, false, std::nullopt}}});
  return document;
}

expected<SnippetDocument, std::string> document_from_storage(
    std::string_view expansion_text, const std::optional<std::string>& document_json) {
  if (!document_json) return document_from_text(expansion_text);
  return read_document_json(*document_json);
}

SnippetDocument document_from_storage_or_text(std::string_view expansion_text,
                                              const std::optional<std::string>& document_json) {
  auto document = document_from_storage(expansion_text, document_json);
  if (document) return std::move(*document);
  std::fputs("[snippets] a stored snippet document could not be read; its plain text is used\n",
             stderr);
  return document_from_text(expansion_text);
}

bool is_allowed_link(std::string_view link) {
  auto starts_with_folded = [&](std::string_view prefix) {
    if (link.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      char c = link[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != prefix[i]) return false;
    }
    return true;
  };
  return starts_with_folded("http://") || starts_with_folded("https://") ||
         starts_with_folded("mailto:");
}

void append_escaped_html(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      // Links are written inside a double-quoted attribute by this same function, so a bare quote
      // would end the attribute early.
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
}

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped_html(out, text);
  return out;
}

Rendered render_spans(const std::vector<SnippetSpan>& spans) {
  Rendered out;
  for (const auto& span : spans) {
    out.text += span.text;
    std::string piece = escape_html(span.text);
    // The order of wrapping fixes the nesting: a span both bold and italic has its strong element
    // inside the em element, and an allowed link goes around both.
    if (span.bold) piece = "<strong>" + piece + "</strong>";
    if (span.italic) piece = "<em>" + piece + "</em>";
    if (span.link && is_allowed_link(*span.link)) {
      std::string anchor = "<a href=\"";
      append_escaped_html(anchor, *span.link);
      anchor += "\">";
      piece = anchor + piece + "</a>";
    }
    out.html += piece;
  }
  return out;
}

namespace {

void render_list(const std::vector<SnippetListItem>& items, bool ordered, Rendered& block) {
  block.html += ordered ? "<ol>" : "<ul>";
  std::size_t number = 0;
  for (const auto& item : items) {
    Rendered rendered = render_spans(item.spans);
    // number counts bullet items too, since it also decides where a line break goes: ordered items
    // a and b give "1. a", a break, then "2. b".
    if (number > 0) block.text += '\n';
    ++number;
    block.text += ordered ? std::to_string(number) + ". " : std::string("- ");
    block.text += rendered.text;
    block.html += "<li>";
    block.html += rendered.html;
    block.html += "</li>";
  }
  block.html += ordered ? "</ol>" : "</ul>";
}

}  // namespace

Rendered render_snippet_html(const SnippetDocument& document) {
  Rendered out;
  bool first = true;
  for (const auto& block : document.blocks) {
    Rendered rendered;
    if (const auto* p = std::get_if<Paragraph>(&block)) {
      Rendered spans = render_spans(p->spans);
      rendered.text = std::move(spans.text);
      // Emptiness is judged on the HTML, so a paragraph with one empty bold span still has its
      // strong element and gets no br.
      rendered.html = "<p>" + (spans.html.empty() ? std::string("<br>") : spans.html) + "</p>";
    } else if (const auto* b = std::get_if<BulletList>(&block)) {
      render_list(b->items, false, rendered);
    } else {
      render_list(std::get<OrderedList>(block).items, true, rendered);
    }
    // A flag and not a test for empty text: an empty first paragraph followed by "a" must give a
    // line break and then "a".
    if (!first) out.text += '\n';
    first = false;
    out.text += rendered.text;
    out.html += rendered.html;
  }
  return out;
}

}  // namespace corvane::snippets
