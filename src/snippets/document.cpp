#include "snippets/document.hpp"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <type_traits>

#include "base/json_decode.hpp"
#include "base/json_writer.hpp"
#include "base/record_fields.hpp"

namespace corvane::snippets {

void write_value(json::Writer& w, const SnippetSpan& record) {
  w.begin_object();
  CORVANE_SNIPPET_SPAN_FIELDS(CORVANE_WRITE_FIELD)
  w.end_object();
}

void write_value(json::Writer& w, const SnippetListItem& record) {
  w.begin_object();
  CORVANE_SNIPPET_SPANS_FIELDS(CORVANE_WRITE_FIELD)
  w.end_object();
}

void write_value(json::Writer& w, const SnippetBlock& value) {
  constexpr std::string_view tag_key = "kind";
  w.begin_object();
  CORVANE_SNIPPET_BLOCK_VARIANTS(CORVANE_WRITE_VARIANT)
  w.end_object();
}

void write_value(json::Writer& w, const SnippetDocument& record) {
  w.begin_object();
  CORVANE_SNIPPET_DOCUMENT_FIELDS(CORVANE_WRITE_FIELD)
  w.end_object();
}

std::string write_document_json(const SnippetDocument& document) { return json::to_text(document); }

namespace {

// An array read element by element; the first element that fails ends the reading.
template <class F>
auto read_list(const json::Value& v, F&& read_element)
    -> json::Read<std::vector<typename std::invoke_result_t<F, const json::Value&>::value_type>> {
  using T = typename std::invoke_result_t<F, const json::Value&>::value_type;
  if (!v.is_array()) return unexpected(json::invalid_type(v, "a sequence"));
  std::vector<T> out;
  out.reserve(v.size());
  for (const auto& element : v) {
    auto read = read_element(element);
    if (!read) return unexpected(read.error());
    out.push_back(std::move(*read));
  }
  return out;
}

// The member `key` of an object, or the missing-field message.
json::Read<const json::Value*> required(const json::Value& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end()) return unexpected(json::missing_field(key));
  return &*it;
}

json::Read<SnippetSpan> read_span(const json::Value& v) {
  if (!v.is_object()) return unexpected(json::invalid_type(v, "struct SnippetSpan"));
  SnippetSpan span;
  auto text = required(v, "text");
  if (!text) return unexpected(text.error());
  auto text_value = json::read_string(**text);
  if (!text_value) return unexpected(text_value.error());
  span.text = std::move(*text_value);
  for (auto [key, slot] : {std::pair<const char*, bool*>{"bold", &span.bold},
                           std::pair<const char*, bool*>{"italic", &span.italic}}) {
    auto member = required(v, key);
    if (!member) return unexpected(member.error());
    auto flag = json::read_bool(**member);
    if (!flag) return unexpected(flag.error());
    *slot = *flag;
  }
  auto link = v.find("link");
  if (link != v.end() && !link->is_null()) {
    auto link_text = json::read_string(*link);
    if (!link_text) return unexpected(link_text.error());
    span.link = std::move(*link_text);
  }
  return span;
}

json::Read<std::vector<SnippetSpan>> read_spans(const json::Value& object) {
  auto member = required(object, "spans");
  if (!member) return unexpected(member.error());
  return read_list(**member, read_span);
}

json::Read<SnippetListItem> read_item(const json::Value& v) {
  if (!v.is_object()) return unexpected(json::invalid_type(v, "struct SnippetListItem"));
  auto spans = read_spans(v);
  if (!spans) return unexpected(spans.error());
  return SnippetListItem{std::move(*spans)};
}

json::Read<std::vector<SnippetListItem>> read_items(const json::Value& object) {
  auto member = required(object, "items");
  if (!member) return unexpected(member.error());
  return read_list(**member, read_item);
}

json::Read<SnippetBlock> read_block(const json::Value& v) {
  if (!v.is_object()) {
    return unexpected(json::invalid_type(v, "internally tagged enum SnippetBlock"));
  }
  auto kind_member = required(v, "kind");
  if (!kind_member) return unexpected(kind_member.error());
  if (!(*kind_member)->is_string()) {
    return unexpected(json::invalid_type(**kind_member, "variant identifier"));
  }
  const auto& kind = (*kind_member)->get_ref<const std::string&>();
  if (kind == "paragraph") {
    auto spans = read_spans(v);
    if (!spans) return unexpected(spans.error());
    return SnippetBlock(Paragraph{std::move(*spans)});
  }
  if (kind == "bullet_list" || kind == "ordered_list") {
    auto items = read_items(v);
    if (!items) return unexpected(items.error());
    if (kind == "bullet_list") return SnippetBlock(BulletList{std::move(*items)});
    return SnippetBlock(OrderedList{std::move(*items)});
  }
  return unexpected(json::unknown_variant(kind, {"paragraph", "bullet_list", "ordered_list"}));
}

}  // namespace

expected<SnippetDocument, std::string> read_document(const json::Value& value) {
  if (!value.is_object()) return unexpected(json::invalid_type(value, "struct SnippetDocument"));
  auto member = required(value, "blocks");
  if (!member) return unexpected(member.error());
  auto blocks = read_list(**member, read_block);
  if (!blocks) return unexpected(blocks.error());
  return SnippetDocument{std::move(*blocks)};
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
