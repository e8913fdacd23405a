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

namespace corvane::json {
class Writer;
}

namespace corvane::scratchpad {

enum class ScratchpadBlockKind { paragraph, bullet, numbered };

struct ScratchpadSpan {
  std::string text;
  bool bold = false;
  bool italic = false;
  bool underline = false;

  bool operator==(const ScratchpadSpan&) const = default;
};
// The record's description (base/record_fields.hpp): its writer and its type at the command
// boundary are made from it.
#define CORVANE_SCRATCHPAD_SPAN_FIELDS(FIELD) \
  FIELD("text", text, unread, required)       \
  FIELD("bold", bold, unread, required)       \
  FIELD("italic", italic, unread, required)   \
  FIELD("underline", underline, unread, required)

struct ScratchpadBlock {
  ScratchpadBlockKind kind = ScratchpadBlockKind::paragraph;
  std::vector<ScratchpadSpan> spans;

  bool operator==(const ScratchpadBlock&) const = default;
};
// The record's description (base/record_fields.hpp): its writer and its type at the command
// boundary are made from it.
#define CORVANE_SCRATCHPAD_BLOCK_FIELDS(FIELD) \
  FIELD("kind", kind, unread, required)        \
  FIELD("spans", spans, unread, required)

struct ScratchpadDocument {
  std::vector<ScratchpadBlock> blocks;

  bool operator==(const ScratchpadDocument&) const = default;
};
// The record's description (base/record_fields.hpp): its writer and its type at the command
// boundary are made from it.
#define CORVANE_SCRATCHPAD_DOCUMENT_FIELDS(FIELD) FIELD("blocks", blocks, unread, required)

// {"blocks":[{"kind":…,"spans":[{"text","bold","italic","underline"}]}]}, keys in this order.
// Every enumerator's name, in the enumeration's order.
std::span<const std::string_view> block_kind_names();

void write_value(json::Writer& w, ScratchpadBlockKind kind);
void write_value(json::Writer& w, const ScratchpadSpan& span);
void write_value(json::Writer& w, const ScratchpadBlock& block);
void write_value(json::Writer& w, const ScratchpadDocument& document);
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
