#include "dictionary/entry.hpp"

#include <nlohmann/json.hpp>

#include "base/enum_names.hpp"
#include "base/json_decode.hpp"
#include "base/json_writer.hpp"
#include "base/record_fields.hpp"

namespace corvane::dictionary {

namespace {
constexpr EnumNames<DictionaryEntryKind, DictionaryEntryKind::replacement> kKindNames{
    CORVANE_DICTIONARY_ENTRY_INPUT_VARIANTS(CORVANE_VARIANT_TAG)};
constexpr EnumNames<DictionaryEntrySource, DictionaryEntrySource::learned> kSourceNames{"manual",
                                                                                        "learned"};
}  // namespace

std::string_view kind_name(DictionaryEntryKind kind) { return kKindNames.name(kind); }

std::string_view source_name(DictionaryEntrySource source) { return kSourceNames.name(source); }

std::optional<DictionaryEntryKind> parse_kind(std::string_view name) {
  return kKindNames.parse(name);
}

std::optional<DictionaryEntrySource> parse_source(std::string_view name) {
  return kSourceNames.parse(name);
}

std::span<const std::string_view> kind_names() { return kKindNames.names(); }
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

void write_value(json::Writer& w, const DictionaryCursor& cursor) {
  w.begin_object();
  w.field("normalized_preferred", cursor.normalized_preferred);
  w.field("id", cursor.id);
  w.end_object();
}

void write_value(json::Writer& w, DictionaryErrorCode code) { w.string(error_code_name(code)); }

expected<DictionaryEntryInput, std::string> read_dictionary_entry_input(const json::Value& value) {
  if (!value.is_object()) {
    return unexpected(json::invalid_type(value, "internally tagged enum DictionaryEntryInput"));
  }
  auto kind_it = value.find("kind");
  if (kind_it == value.end()) return unexpected(json::missing_field("kind"));
  if (!kind_it->is_string()) return unexpected(json::invalid_type(*kind_it, "variant identifier"));
  const auto& kind = kind_it->get_ref<const std::string&>();
  std::string error;
#define CORVANE_READ_VARIANT(tag, Type, FIELDS)         \
  if (kind == tag) {                                    \
    Type record;                                        \
    bool ok = true FIELDS(CORVANE_READ_ARGUMENT_FIELD); \
    if (!ok) return unexpected(error);                  \
    return DictionaryEntryInput(std::move(record));     \
  }
  CORVANE_DICTIONARY_ENTRY_INPUT_VARIANTS(CORVANE_READ_VARIANT)
#undef CORVANE_READ_VARIANT
  return unexpected(json::unknown_variant(kind, {"vocabulary", "replacement"}));
}

}  // namespace corvane::dictionary
