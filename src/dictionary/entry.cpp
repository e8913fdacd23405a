#include "dictionary/entry.hpp"

#include <nlohmann/json.hpp>

#include "base/enum_names.hpp"
#include "base/json_decode.hpp"
#include "base/json_writer.hpp"

namespace corvane::dictionary {

std::string_view kind_name(DictionaryEntryKind kind) {
  return kind == DictionaryEntryKind::vocabulary ? "vocabulary" : "replacement";
}

std::string_view source_name(DictionaryEntrySource source) {
  return source == DictionaryEntrySource::manual ? "manual" : "learned";
}

std::optional<DictionaryEntryKind> parse_kind(std::string_view name) {
  if (name == "vocabulary") return DictionaryEntryKind::vocabulary;
  if (name == "replacement") return DictionaryEntryKind::replacement;
  return std::nullopt;
}

std::optional<DictionaryEntrySource> parse_source(std::string_view name) {
  if (name == "manual") return DictionaryEntrySource::manual;
  if (name == "learned") return DictionaryEntrySource::learned;
  return std::nullopt;
}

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

void write_value(json::Writer& w, const DictionaryEntry& e) {
  w.begin_object();
  w.field("id", e.id);
  w.field("kind", e.kind);
  w.field("preferred_text", e.preferred_text);
  w.field("normalized_preferred", e.normalized_preferred);
  w.field("recognized_text", e.recognized_text);
  w.field("normalized_recognized", e.normalized_recognized);
  w.field("source", e.source);
  w.field("enabled", e.enabled);
  w.field("applied_count", e.applied_count);
  w.field("last_applied_at_utc", e.last_applied_at_utc);
  w.field("created_at_utc", e.created_at_utc);
  w.field("updated_at_utc", e.updated_at_utc);
  w.end_object();
}

void write_value(json::Writer& w, const DictionaryCursor& cursor) {
  w.begin_object();
  w.field("normalized_preferred", cursor.normalized_preferred);
  w.field("id", cursor.id);
  w.end_object();
}

void write_value(json::Writer& w, const DictionaryPage& page) {
  w.begin_object();
  w.field("items", page.items);
  w.field("next_cursor", page.next_cursor);
  w.end_object();
}

void write_value(json::Writer& w, DictionaryErrorCode code) { w.string(error_code_name(code)); }

namespace {

json::Read<std::string> required_text(const json::Value& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end()) return unexpected(json::missing_field(key));
  return json::read_string(*it);
}

json::Read<std::optional<std::string>> optional_id(const json::Value& object) {
  auto it = object.find("id");
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  auto id = json::read_string(*it);
  if (!id) return unexpected(id.error());
  return std::optional<std::string>(std::move(*id));
}

}  // namespace

expected<DictionaryEntryInput, std::string> read_dictionary_entry_input(const json::Value& value) {
  if (!value.is_object()) {
    return unexpected(json::invalid_type(value, "internally tagged enum DictionaryEntryInput"));
  }
  auto kind_it = value.find("kind");
  if (kind_it == value.end()) return unexpected(json::missing_field("kind"));
  if (!kind_it->is_string()) return unexpected(json::invalid_type(*kind_it, "variant identifier"));
  const auto kind = parse_kind(kind_it->get_ref<const std::string&>());
  if (!kind) {
    return unexpected(json::unknown_variant(kind_it->get_ref<const std::string&>(),
                                            {"vocabulary", "replacement"}));
  }
  auto id = optional_id(value);
  if (!id) return unexpected(id.error());
  if (*kind == DictionaryEntryKind::vocabulary) {
    auto preferred = required_text(value, "preferred_text");
    if (!preferred) return unexpected(preferred.error());
    return DictionaryEntryInput(VocabularyInput{std::move(*id), std::move(*preferred)});
  }
  auto recognized = required_text(value, "recognized_text");
  if (!recognized) return unexpected(recognized.error());
  auto preferred = required_text(value, "preferred_text");
  if (!preferred) return unexpected(preferred.error());
  return DictionaryEntryInput(
      ReplacementInput{std::move(*id), std::move(*recognized), std::move(*preferred)});
}

}  // namespace corvane::dictionary
