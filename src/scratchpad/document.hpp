// Scratchpad documents: the rich text of a note (blocks that are paragraphs, bullets or numbered
// lines, each a list of spans that may be bold, italic or underlined), its JSON form (the same on
// the command boundary and, after a prefix, in the database) and its plain text.
//
// Reading is strict: every key is required, the flags must be JSON booleans, a kind must be one
// of the three names exactly, unknown keys are skipped and a key given twice is refused by the
// strict parser. A block without spans and a document without blocks are documents. Pure and
// thread-safe.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "base/json_reader.hpp"
#include "base/record_description.hpp"

namespace corvane::json {
class Writer;
}

namespace corvane::scratchpad {

enum class ScratchpadBlockKind { paragraph, bullet, numbered };
// Every enumerator's name, in the enumeration's order.
std::span<const std::string_view> block_kind_names();
inline auto describe_enum(records::Type<ScratchpadBlockKind>) {
  return records::enumeration<ScratchpadBlockKind>("ScratchpadBlockKind", block_kind_names());
}
void write_value(json::Writer& w, ScratchpadBlockKind kind);

// {"blocks":[{"kind":…,"spans":[{"text","bold","italic","underline"}]}]}, keys in this order.
// The records' descriptions (base/record_description.hpp): their writers, the document's reader
// and their types at the command boundary are made from them.
struct ScratchpadSpan {
  std::string text;
  bool bold = false;
  bool italic = false;
  bool underline = false;

  bool operator==(const ScratchpadSpan&) const = default;
};
inline auto describe_record(records::Type<ScratchpadSpan>) {
  using R = ScratchpadSpan;
  return records::record<R>("ScratchpadSpan", records::member("text", &R::text, json::read_string),
                            records::member("bold", &R::bold, json::read_bool),
                            records::member("italic", &R::italic, json::read_bool),
                            records::member("underline", &R::underline, json::read_bool));
}

struct ScratchpadBlock {
  ScratchpadBlockKind kind = ScratchpadBlockKind::paragraph;
  std::vector<ScratchpadSpan> spans;

  bool operator==(const ScratchpadBlock&) const = default;
};
inline auto describe_record(records::Type<ScratchpadBlock>) {
  using R = ScratchpadBlock;
  return records::record<R>(
      "ScratchpadBlock",
      records::member("kind", &R::kind, records::named<ScratchpadBlockKind, &block_kind_names>),
      records::member("spans", &R::spans, records::list<records::reader<ScratchpadSpan>>));
}

struct ScratchpadDocument {
  std::vector<ScratchpadBlock> blocks;

  bool operator==(const ScratchpadDocument&) const = default;
};
inline auto describe_record(records::Type<ScratchpadDocument>) {
  using R = ScratchpadDocument;
  return records::record<R>(
      "ScratchpadDocument",
      records::member("blocks", &R::blocks, records::list<records::reader<ScratchpadBlock>>));
}

std::string write_document_json(const ScratchpadDocument& document);

// Reads a document value; the error is the decoder's message.
expected<ScratchpadDocument, std::string> read_document(const json::Value& value);
// Parses (strictly) and reads a document text.
expected<ScratchpadDocument, std::string> read_document_json(std::string_view text);

// One line per block, joined with "\n": the span texts, after "• " for a bullet and after
// "N. " for a numbered block, N counting consecutive numbered blocks from 1.
std::string document_plain_text(const ScratchpadDocument& document);

// The body split at every "\n" (empty pieces kept, "\r" kept), one plain paragraph of one span
// per piece; an empty body gives one paragraph with one empty span.
ScratchpadDocument document_from_body(std::string_view body);

}  // namespace corvane::scratchpad
