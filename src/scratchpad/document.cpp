#include "scratchpad/document.hpp"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "base/json_decode.hpp"
#include "base/json_writer.hpp"
#include "base/record_fields.hpp"

namespace corvane::scratchpad {

namespace {

constexpr std::array<std::string_view, 3> kBlockKindNames = {"paragraph", "bullet", "numbered"};

constexpr std::string_view kind_name(ScratchpadBlockKind kind) {
  return kBlockKindNames[static_cast<std::size_t>(kind)];
}

json::Read<const json::Value*> member(const json::Value& object, std::string_view key) {
  auto found = object.find(key);
  if (found == object.end()) return unexpected(json::missing_field(key));
  return &*found;
}

json::Read<ScratchpadSpan> read_span(const json::Value& v) {
  if (!v.is_object()) return unexpected(json::invalid_type(v, "struct ScratchpadSpan"));
  ScratchpadSpan span;
  auto text = member(v, "text");
  if (!text) return unexpected(text.error());
  auto value = json::read_string(**text);
  if (!value) return unexpected(value.error());
  span.text = std::move(*value);
  for (auto [key, slot] : {std::pair<std::string_view, bool*>{"bold", &span.bold},
                           std::pair<std::string_view, bool*>{"italic", &span.italic},
                           std::pair<std::string_view, bool*>{"underline", &span.underline}}) {
    auto flag = member(v, key);
    if (!flag) return unexpected(flag.error());
    auto b = json::read_bool(**flag);
    if (!b) return unexpected(b.error());
    *slot = *b;
  }
  return span;
}

json::Read<ScratchpadBlock> read_block(const json::Value& v) {
  if (!v.is_object()) return unexpected(json::invalid_type(v, "struct ScratchpadBlock"));
  ScratchpadBlock block;
  auto kind = member(v, "kind");
  if (!kind) return unexpected(kind.error());
  auto name = json::read_string(**kind);
  if (!name) return unexpected(name.error());
  const auto known = std::find(kBlockKindNames.begin(), kBlockKindNames.end(), *name);
  if (known == kBlockKindNames.end()) {
    return unexpected(json::unknown_variant(*name, {"paragraph", "bullet", "numbered"}));
  }
  block.kind = static_cast<ScratchpadBlockKind>(known - kBlockKindNames.begin());
  auto spans = member(v, "spans");
  if (!spans) return unexpected(spans.error());
  if (!(*spans)->is_array()) return unexpected(json::invalid_type(**spans, "a sequence"));
  for (const auto& element : **spans) {
    auto span = read_span(element);
    if (!span) return unexpected(span.error());
    block.spans.push_back(std::move(*span));
  }
  return block;
}

}  // namespace

std::span<const std::string_view> block_kind_names() { return kBlockKindNames; }

void write_value(json::Writer& w, ScratchpadBlockKind kind) { w.string(kind_name(kind)); }

void write_value(json::Writer& w, const ScratchpadSpan& record) {
  w.begin_object();
  CORVANE_SCRATCHPAD_SPAN_FIELDS(CORVANE_WRITE_FIELD)
  w.end_object();
}

void write_value(json::Writer& w, const ScratchpadBlock& record) {
  w.begin_object();
  CORVANE_SCRATCHPAD_BLOCK_FIELDS(CORVANE_WRITE_FIELD)
  w.end_object();
}

void write_value(json::Writer& w, const ScratchpadDocument& record) {
  w.begin_object();
  CORVANE_SCRATCHPAD_DOCUMENT_FIELDS(CORVANE_WRITE_FIELD)
  w.end_object();
}

std::string write_document_json(const ScratchpadDocument& document) {
  return json::to_text(document);
}

expected<ScratchpadDocument, std::string> read_document(const json::Value& value) {
  if (!value.is_object()) return unexpected(json::invalid_type(value, "struct ScratchpadDocument"));
  auto blocks = member(value, "blocks");
  if (!blocks) return unexpected(blocks.error());
  if (!(*blocks)->is_array()) return unexpected(json::invalid_type(**blocks, "a sequence"));
  ScratchpadDocument document;
  for (const auto& element : **blocks) {
    auto block = read_block(element);
    if (!block) return unexpected(block.error());
    document.blocks.push_back(std::move(*block));
  }
  return document;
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
    document.blocks.push_back(ScratchpadBlock{ScratchpadBlockKind::paragraph,
                                              {ScratchpadSpan{std::string(body.substr(0, end))}}});
    if (end == std::string_view::npos) break;
    body.remove_prefix(end + 1);
  }
  return document;
}

}  // namespace corvane::scratchpad
