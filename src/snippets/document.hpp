// Snippet documents: the small rich-text expansion of a snippet (paragraphs and bulleted or
// numbered lists of spans that may be bold, italic or a link), its JSON form (the same in the
// database and on the command boundary), how a stored row is read back, and its plain-text and
// HTML renderings.
//
// The model enforces nothing beyond its types (an empty document, a list without items and an
// empty span are all documents); the snippet store decides what a user may save. Rendering is
// the one place a link becomes markup, so it writes an "a" element only for the link schemes a
// snippet may hold (`is_allowed_link`): a row stored by an older build, or edited outside the
// application, cannot put another scheme into a dictation's rich text. Pure and thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/expected.hpp"
#include "base/json_reader.hpp"
#include "base/record_description.hpp"

namespace corvane::json {
class Writer;
}

namespace corvane::snippets {

// The document's records and its blocks' union, tagged by "kind" (base/record_description.hpp):
// their writers, their readers and their types at the command boundary are made from their
// descriptions.
struct SnippetSpan {
  std::string text;
  bool bold = false;
  bool italic = false;
  std::optional<std::string> link;

  bool operator==(const SnippetSpan&) const = default;
};
inline auto describe_record(records::Type<SnippetSpan>) {
  using R = SnippetSpan;
  return records::record<R>("SnippetSpan", records::member("text", &R::text, json::read_string),
                            records::member("bold", &R::bold, json::read_bool),
                            records::member("italic", &R::italic, json::read_bool),
                            records::member("link", &R::link, records::nullable<&json::read_string>,
                                            records::may_lack(std::optional<std::string>())));
}

struct SnippetListItem {
  std::vector<SnippetSpan> spans;

  bool operator==(const SnippetListItem&) const = default;
};
inline auto describe_record(records::Type<SnippetListItem>) {
  using R = SnippetListItem;
  return records::record<R>(
      "SnippetListItem",
      records::member("spans", &R::spans, records::list<records::reader<SnippetSpan>>));
}

struct Paragraph {
  std::vector<SnippetSpan> spans;

  bool operator==(const Paragraph&) const = default;
};
struct BulletList {
  std::vector<SnippetListItem> items;

  bool operator==(const BulletList&) const = default;
};
struct OrderedList {
  std::vector<SnippetListItem> items;

  bool operator==(const OrderedList&) const = default;
};
// Tagged by "kind": "paragraph", "bullet_list", "ordered_list".
using SnippetBlock = std::variant<Paragraph, BulletList, OrderedList>;
inline auto describe_union(records::Type<SnippetBlock>) {
  constexpr auto items = records::list<records::reader<SnippetListItem>>;
  return records::tagged_union<SnippetBlock>(
      "SnippetBlock", "kind",
      records::alternative<Paragraph>(
          "paragraph",
          records::member("spans", &Paragraph::spans, records::list<records::reader<SnippetSpan>>)),
      records::alternative<BulletList>("bullet_list",
                                       records::member("items", &BulletList::items, items)),
      records::alternative<OrderedList>("ordered_list",
                                        records::member("items", &OrderedList::items, items)));
}

struct SnippetDocument {
  std::vector<SnippetBlock> blocks;

  bool operator==(const SnippetDocument&) const = default;
};
inline auto describe_record(records::Type<SnippetDocument>) {
  using R = SnippetDocument;
  return records::record<R>(
      "SnippetDocument",
      records::member("blocks", &R::blocks, records::list<records::reader<SnippetBlock>>));
}

// Writes {"blocks":[…]} with every key in this order: "kind" first, then "spans" or "items";
// a span as {"text","bold","italic","link"} with null for no link.
std::string write_document_json(const SnippetDocument& document);

// Reads a document value: unknown keys are skipped; "blocks", "kind", "spans", "items", "text",
// "bold" and "italic" are required; "link" may be a string, null or absent; a value of the wrong
// type or an unknown kind is an error. Keys named twice are refused by the strict parser that
// made the value. The error is the decoder's message.
expected<SnippetDocument, std::string> read_document(const json::Value& value);
// Parses and reads a stored document text (white space may surround it, nothing else).
expected<SnippetDocument, std::string> read_document_json(std::string_view text);

// One paragraph holding the whole text in one plain span (also for an empty text).
SnippetDocument document_from_text(std::string_view text);

// A stored row's document: the text's document when no JSON is stored, else the stored JSON
// (the text is then not consulted).
expected<SnippetDocument, std::string> document_from_storage(
    std::string_view expansion_text, const std::optional<std::string>& document_json);

// document_from_storage for readers that must go on when one row is damaged (the snippet list,
// the rules of a dictation): a stored document that does not read is replaced by the document of
// the row's plain expansion text, and one line starting "[snippets]" goes to standard error.
SnippetDocument document_from_storage_or_text(std::string_view expansion_text,
                                              const std::optional<std::string>& document_json);

// Whether a link, lowercased in ASCII, begins with "http://", "https://" or "mailto:".
bool is_allowed_link(std::string_view link);

// "&", "<", ">", the double quote and the apostrophe as character references; all else copied.
std::string escape_html(std::string_view text);
void append_escaped_html(std::string& out, std::string_view text);

struct Rendered {
  std::string text;
  std::string html;

  bool operator==(const Rendered&) const = default;
};

// Plain text: the span texts joined. HTML per span: the escaped text, wrapped in "strong" when
// bold, then in "em" when italic, then in an "a" element with the escaped link when the span has
// an allowed link (another link is dropped and the text kept).
Rendered render_spans(const std::vector<SnippetSpan>& spans);

// Blocks give "<p>…</p>" ("<br>" inside for an empty paragraph), "<ul>"/"<ol>" of "<li>" items;
// plain lines "- item" or "N. item" (numbered from 1 in every list); block texts joined with
// "\n", block HTML concatenated.
Rendered render_snippet_html(const SnippetDocument& document);

}  // namespace corvane::snippets
