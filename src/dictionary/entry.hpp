// The records of the personal dictionary as they cross the command boundary: an entry, the
// argument of a save, a page of search results and the error codes of the dictionary commands.
//
// Every record writes itself with `write_value` (fields in the order below, absent values as
// null); the save argument is read with `read_dictionary_entry_input`. The `locale` column of a
// row is not part of the entry.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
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

namespace corvane::dictionary {

enum class DictionaryEntryKind { vocabulary, replacement };
enum class DictionaryEntrySource { manual, learned };

std::string_view kind_name(DictionaryEntryKind kind);
std::string_view source_name(DictionaryEntrySource source);
std::optional<DictionaryEntryKind> parse_kind(std::string_view name);
std::optional<DictionaryEntrySource> parse_source(std::string_view name);
// Every enumerator's name, in the enumeration's order.
std::span<const std::string_view> kind_names();
std::span<const std::string_view> source_names();
inline auto describe_enum(records::Type<DictionaryEntryKind>) {
  return records::enumeration<DictionaryEntryKind>("DictionaryEntryKind", kind_names());
}
inline auto describe_enum(records::Type<DictionaryEntrySource>) {
  return records::enumeration<DictionaryEntrySource>("DictionaryEntrySource", source_names());
}

struct DictionaryEntry {
  std::string id;
  DictionaryEntryKind kind = DictionaryEntryKind::vocabulary;
  std::string preferred_text;
  std::string normalized_preferred;
  std::optional<std::string> recognized_text;
  std::optional<std::string> normalized_recognized;
  DictionaryEntrySource source = DictionaryEntrySource::manual;
  bool enabled = true;
  std::uint64_t applied_count = 0;
  std::optional<std::string> last_applied_at_utc;
  std::string created_at_utc;
  std::string updated_at_utc;

  bool operator==(const DictionaryEntry&) const = default;
};

// The records' descriptions (base/record_description.hpp): their writers and their types at the
// command boundary are made from them.
inline auto describe_record(records::Type<DictionaryEntry>) {
  using R = DictionaryEntry;
  return records::record<R>(
      "DictionaryEntry", records::member("id", &R::id), records::member("kind", &R::kind),
      records::member("preferred_text", &R::preferred_text),
      records::member("normalized_preferred", &R::normalized_preferred),
      records::member("recognized_text", &R::recognized_text),
      records::member("normalized_recognized", &R::normalized_recognized),
      records::member("source", &R::source), records::member("enabled", &R::enabled),
      records::member("applied_count", &R::applied_count),
      records::member("last_applied_at_utc", &R::last_applied_at_utc),
      records::member("created_at_utc", &R::created_at_utc),
      records::member("updated_at_utc", &R::updated_at_utc));
}

// The argument of a save, tagged by "kind". An id names the entry to update; none creates one.
struct VocabularyInput {
  std::optional<std::string> id;
  std::string preferred_text;
};
struct ReplacementInput {
  std::optional<std::string> id;
  std::string recognized_text;
  std::string preferred_text;
};
using DictionaryEntryInput = std::variant<VocabularyInput, ReplacementInput>;

// The save argument's one description, tagged by "kind" (whose tags are DictionaryEntryKind's
// names): its reader, the kind names and its type at the command boundary are made from it.
inline auto describe_union(records::Type<DictionaryEntryInput>) {
  using V = VocabularyInput;
  using R = ReplacementInput;
  constexpr auto text = json::read_string;
  constexpr auto id = records::nullable<&json::read_string>;
  const auto no_id = records::may_lack(std::optional<std::string>());
  return records::tagged_union<DictionaryEntryInput>(
      "DictionaryEntryInput", "kind",
      records::alternative<V>("vocabulary", records::member("id", &V::id, id, no_id),
                              records::member("preferred_text", &V::preferred_text, text)),
      records::alternative<R>("replacement", records::member("id", &R::id, id, no_id),
                              records::member("recognized_text", &R::recognized_text, text),
                              records::member("preferred_text", &R::preferred_text, text)));
}

// The position after which the next page starts.
struct DictionaryCursor {
  std::string normalized_preferred;
  std::string id;

  bool operator==(const DictionaryCursor&) const = default;
};

struct DictionaryPage {
  std::vector<DictionaryEntry> items;
  std::optional<std::string> next_cursor;
};
inline auto describe_record(records::Type<DictionaryPage>) {
  using R = DictionaryPage;
  return records::record<R>("DictionaryPage", records::member("items", &R::items),
                            records::member("next_cursor", &R::next_cursor));
}

enum class DictionaryErrorCode {
  invalid_phrase,
  missing_recognized_text,
  duplicate_vocabulary,
  duplicate_replacement,
  invalid_cursor,
  conflict,
  not_found,
  database_unavailable,
};

std::string_view error_code_name(DictionaryErrorCode code);
// Every code's name, in the enumeration's order.
std::span<const std::string_view> error_code_names();
inline auto describe_enum(records::Type<DictionaryErrorCode>) {
  return records::enumeration<DictionaryErrorCode>("DictionaryErrorCode", error_code_names());
}

template <class T>
using DictionaryResult = expected<T, DictionaryErrorCode>;

void write_value(json::Writer& w, DictionaryEntryKind kind);
void write_value(json::Writer& w, DictionaryEntrySource source);
void write_value(json::Writer& w, const DictionaryCursor& cursor);
void write_value(json::Writer& w, DictionaryErrorCode code);

// Reads the save argument: {"kind":"vocabulary","id":…,"preferred_text":…} or
// {"kind":"replacement","id":…,"recognized_text":…,"preferred_text":…}. A missing or null "id"
// is none; other members are ignored. The error is the decoder's message ("missing field
// `preferred_text`", "unknown variant `x`, expected `vocabulary` or `replacement`").
expected<DictionaryEntryInput, std::string> read_dictionary_entry_input(const json::Value& value);

}  // namespace corvane::dictionary
