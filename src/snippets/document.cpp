#include "snippets/document.hpp"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <type_traits>
#include <utility>

#include "base/json_decode.hpp"
#include "base/json_writer.hpp"
#include "base/record_fields.hpp"

namespace corvane::snippets {

void write_value(json::Writer& w, const SnippetBlock& value) {
  constexpr std::string_view tag_key = "kind";
  w.begin_object();
  CORVANE_SNIPPET_BLOCK_VARIANTS(CORVANE_WRITE_VARIANT)
  w.end_object();
}

std::string write_document_json(const SnippetDocument& document) { return json::to_text(document); }

namespace {

// The member `key` of an object read by `read`, or the missing-field message.
template <class Codec>
auto required(const json::Value& object, std::string_view key, Codec read)
    -> std::invoke_result_t<Codec, const json::Value&> {
  auto it = object.find(key);
  if (it == object.end()) return unexpected(json::missing_field(key));
  return read(*it);
}

}  // namespace

json::Read<SnippetBlock> read_block(const json::Value& v) {
  if (!v.is_object()) {
    return unexpected(json::invalid_type(v, "internally tagged enum SnippetBlock"));
  }
  auto kind_member = v.find("kind");
  if (kind_member == v.end()) return unexpected(json::missing_field("kind"));
  if (!kind_member->is_string()) {
    return unexpected(json::invalid_type(*kind_member, "variant identifier"));
  }
  const auto& kind = kind_member->get_ref<const std::string&>();
  if (kind == "paragraph") {
    auto spans = required(v, "spans", records::list<records::reader<SnippetSpan>>);
    if (!spans) return unexpected(spans.error());
    return SnippetBlock(Paragraph{std::move(*spans)});
  }
  if (kind == "bullet_list" || kind == "ordered_list") {
    auto items = required(v, "items", records::list<records::reader<SnippetListItem>>);
    if (!items) return unexpected(items.error());
    if (kind == "bullet_list") return SnippetBlock(BulletList{std::move(*items)});
    return SnippetBlock(OrderedList{std::move(*items)});
  }
  return unexpected(json::unknown_variant(kind, {"paragraph", "bullet_list", "ordered_list"}));
}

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
      rendered.html = "<p>" + (spans.html.empty() ? std::string("<br>") : spans.html) + "</p>";
    } else if (const auto* b = std::get_if<BulletList>(&block)) {
      render_list(b->items, false, rendered);
    } else {
      render_list(std::get<OrderedList>(block).items, true, rendered);
    }
    if (!first) out.text += '\n';
    first = false;
    out.text += rendered.text;
    out.html += rendered.html;
  }
  return out;
}

}  // namespace corvane::snippets
