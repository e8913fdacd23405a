/*
 * Gives the dictionary's enums their wire names, parses kinds and sources back, and writes enums
 * and cursors as JSON. The `write_value` overloads for enums use the same name functions as other
 * callers, so JSON and plain names agree.
 */
#include "dictionary/entry.hpp"

#include <nlohmann/json.hpp>

#include "base/enum_names.hpp"
#include "base/json_decode.hpp"
#include "base/json_writer.hpp"

namespace corvane::dictionary {

namespace {
// The kind names come from the tags of DictionaryEntryInput, not from a second list here, so the
// kinds read in an input and those written out cannot differ.
const EnumNames<DictionaryEntryKind, DictionaryEntryKind::replacement>& kind_table() {
  return records::tag_names<DictionaryEntryInput, DictionaryEntryKind,
                            DictionaryEntryKind::replacement>();
}
constexpr EnumNames<DictionaryEntrySource, DictionaryEntrySource::learned> kSourceNames{"manual",
                                                                                        "learned"};
}  // namespace

std::string_view kind_name(DictionaryEntryKind kind) { return kind_table().name(kind); }

std::string_view source_name(DictionaryEntrySource source) { return kSourceNames.name(source); }

std::optional<DictionaryEntryKind> parse_kind(std::string_view name) {
  return kind_table().parse(name);
}

std::optional<DictionaryEntrySource> parse_source(std::string_view name) {
  return kSourceNames.parse(name);
}

std::span<const std::string_view> kind_names() { return kind_table().names(); }
// The span looks into a table that lives as long as the program, so callers may keep it and own
// nothing.
std::span<const std::string_view> source_names() { return kSourceNames.names(); }

namespace {
constexpr EnumNames<DictionaryErrorCode, DictionaryErrorCode::database_unavailable> kErrorCodeNames{
    "invalid_phrase",
    "missing_recognized_text",
    "duplicate_vocabulary",
    "duplicate_replacement",
    "invalid_cursor",
    "conflict",
    "not_found",
    "database_unavailable"};
}  // namespace

std::string_view error_code_name(DictionaryErrorCode code) { return kErrorCodeNames.name(code); }

std::span<const std::string_view> error_code_names() { return kErrorCodeNames.names(); }

void write_value(json::Writer& w, DictionaryEntryKind kind) { w.string(kind_name(kind)); }

void write_value(json::Writer& w, DictionaryEntrySource source) { w.string(source_name(source)); }

// `decode_cursor` looks these two member names up, so renaming one here alone would make each
// newly encoded cursor unreadable.
void write_value(json::Writer& w, const DictionaryCursor& cursor) {
  w.begin_object();
  w.field("normalized_preferred", cursor.normalized_preferred);
  w.field("id", cursor.id);
  w.end_object();
}

void write_value(json::Writer& w, DictionaryErrorCode code) { w.string(error_code_name(code)); }

// The error is a text, not a DictionaryErrorCode, so a caller that answers with a code has to
// choose it.
expected<DictionaryEntryInput, std::string> read_dictionary_entry_input(const json::Value& value) {
  return records::read_union<DictionaryEntryInput>(value);
}

}  // namespace corvane::dictionary
