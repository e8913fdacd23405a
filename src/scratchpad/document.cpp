/*
 * Turns scratchpad documents into JSON and plain text and back. The JSON side relies on the record
 * descriptions, with block kinds spelled from one name table; the plain side is a single pass in
 * each direction. A trip through plain text loses the formatting: bullets and numbers come back as
 * ordinary characters in paragraphs.
 */
#include "scratchpad/document.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "base/json_writer.hpp"

namespace corvane::scratchpad {

namespace {

// Indexed by the enumerator's value, so a new kind needs its name at the same position.
constexpr std::array<std::string_view, 3> kBlockKindNames = {"paragraph", "bullet", "numbered"};

constexpr std::string_view kind_name(ScratchpadBlockKind kind) {
  return kBlockKindNames[static_cast<std::size_t>(kind)];
}

}  // namespace

std::span<const std::string_view> block_kind_names() { return kBlockKindNames; }

void write_value(json::Writer& w, ScratchpadBlockKind kind) { w.string(kind_name(kind)); }

std::string write_document_json(const ScratchpadDocument& document) {
  return json::to_text(document);
}

expected<ScratchpadDocument, std::string> read_document(const json::Value& value) {
  return records::read_record<ScratchpadDocument>(value);
}

expected<ScratchpadDocument, std::string> read_document_json(std::string_view text) {
  auto value = json::parse_strict(text);
  if (!value) return unexpected(value.error());
  return read_document(*value);
}

std::string document_plain_text(const ScratchpadDocument& document) {
  std::string out;
  int number = 0;
  bool first = true;
  for (const auto& block : document.blocks) {
    if (!first) out += '\n';
    first = false;
    if (block.kind == ScratchpadBlockKind::numbered) {
      out += std::to_string(++number);
      out += ". ";
    } else {
      // Any other kind restarts the numbering: numbered, numbered, bullet, numbered gives 1, 2, a
      // bullet, then 1 again.
      number = 0;
      if (block.kind == ScratchpadBlockKind::bullet) out += "\u2022 ";
    }
    for (const auto& span : block.spans) out += span.text;
  }
  return out;
}

ScratchpadDocument document_from_body(std::string_view body) {
  ScratchpadDocument document;
  for (;;) {
    const auto end = body.find('\n');
    // Without a further line break end is npos and substr takes the rest, so "a" followed by a
    // break gives "a" and then an empty paragraph.
    document.blocks.push_back(ScratchpadBlock{ScratchpadBlockKind::paragraph,
                                              {ScratchpadSpan{std::string(body.substr(0, end))}}});
    if (end == std::string_view::npos) break;
    body.remove_prefix(end + 1);
  }
  return document;
}

}  // namespace corvane::scratchpad
