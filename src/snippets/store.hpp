// The snippet store over the table snippets: the `Snippet` record of the command boundary, the
// argument of a save, the error codes of the snippet commands, and the bodies of the three
// snippet commands (search, save, delete).
//
// Each body locks the shared Repository for its database work; a save validates first, reads the
// database clock (which locks by itself) and then checks and writes under one lock hold without
// a transaction. Failures map one way: a SQLite constraint violation is `duplicate_trigger`,
// every other storage failure `database_unavailable`. A row whose stored document no longer
// reads is listed with the document of its plain text (see document_from_storage_or_text), so
// one damaged row never hides the others. User text reaches SQL only as bound parameters.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "base/json_reader.hpp"
#include "base/record_description.hpp"
#include "snippets/document.hpp"
#include "store/repository.hpp"

namespace corvane::snippets {

inline constexpr std::size_t kMaxExpansionCharacters = 4000;

struct Snippet {
  std::string id;
  std::string trigger_text;
  std::string normalized_trigger;
  std::string expansion_text;
  SnippetDocument expansion_document;
  bool enabled = true;
  std::uint64_t applied_count = 0;
  std::optional<std::string> last_applied_at_utc;
  std::string created_at_utc;
  std::string updated_at_utc;

  bool operator==(const Snippet&) const = default;
};

struct SnippetInput {
  std::optional<std::string> id;
  std::string trigger_text;
  std::string expansion_text;
  // None: the expansion is the plain expansion_text.
  std::optional<SnippetDocument> expansion_document;
  bool enabled = true;
};

// The records' descriptions (base/record_description.hpp): the snippet's writer, the input's reader
// and both types at the command boundary are made from them.
inline auto describe_record(records::Type<Snippet>) {
  using R = Snippet;
  return records::record<R>(
      "Snippet", records::member("id", &R::id), records::member("trigger_text", &R::trigger_text),
      records::member("normalized_trigger", &R::normalized_trigger),
      records::member("expansion_text", &R::expansion_text),
      records::member("expansion_document", &R::expansion_document),
      records::member("enabled", &R::enabled), records::member("applied_count", &R::applied_count),
      records::member("last_applied_at_utc", &R::last_applied_at_utc),
      records::member("created_at_utc", &R::created_at_utc),
      records::member("updated_at_utc", &R::updated_at_utc));
}
inline auto describe_record(records::Type<SnippetInput>) {
  using R = SnippetInput;
  return records::record<R>(
      "SnippetInput",
      records::member("id", &R::id, records::nullable<&json::read_string>,
                      records::may_lack(std::optional<std::string>())),
      records::member("trigger_text", &R::trigger_text, json::read_string),
      records::member("expansion_text", &R::expansion_text, json::read_string),
      records::member("expansion_document", &R::expansion_document,
                      records::nullable<&read_document>,
                      records::may_lack(std::optional<SnippetDocument>())),
      records::member("enabled", &R::enabled, json::read_bool));
}

enum class SnippetErrorCode {
  invalid_trigger,
  invalid_expansion,
  duplicate_trigger,
  conflicting_dictionary,
  not_found,
  database_unavailable,
};

std::string_view error_code_name(SnippetErrorCode code);
// Every code's name, in the enumeration's order.
std::span<const std::string_view> error_code_names();
inline auto describe_enum(records::Type<SnippetErrorCode>) {
  return records::enumeration<SnippetErrorCode>("SnippetErrorCode", error_code_names());
}

template <class T>
using SnippetResult = expected<T, SnippetErrorCode>;

void write_value(json::Writer& w, SnippetErrorCode code);
// The compact JSON of the record, keys in the order of its fields, the document as an object.
std::string write_snippet_json(const Snippet& snippet);

// Reads the save argument: "trigger_text", "expansion_text" (texts) and "enabled" (boolean) are
// required; "id" and "expansion_document" may be null or absent; other keys are ignored.
expected<SnippetInput, std::string> read_snippet_input(const json::Value& value);

// The code of a storage failure: duplicate_trigger for a constraint violation, else
// database_unavailable.
SnippetErrorCode error_code_for(const LocalStoreError& error);

// A snippet from a row of the 11 columns id, trigger_text, normalized_trigger, expansion_text,
// expansion_document_json, locale, enabled, applied_count, last_applied_at_utc, created_at_utc,
// updated_at_utc (locale is not read).
store::StoreResult<Snippet> snippet_from_row(const store::Statement& row);

// Every snippet whose normalized trigger, or whose expansion text lowercased by SQLite (ASCII
// only), contains the normalized query; ordered by normalized_trigger, enabled first, newest
// first, then id. No paging; disabled snippets included.
SnippetResult<std::vector<Snippet>> search_snippets(const store::Repository& repository,
                                                    std::string_view query);

// Validates, then inserts (no id) or updates (the row with the given id) and answers the row as
// stored. See SnippetErrorCode for the answers.
SnippetResult<Snippet> save_snippet(const store::Repository& repository, const SnippetInput& input);

// not_found when no row has that id.
SnippetResult<void> delete_snippet(const store::Repository& repository, std::string_view id);

// ---- SQL texts ----

inline constexpr std::string_view kSearchSnippetsSql =
    "SELECT id, trigger_text, normalized_trigger, expansion_text, expansion_document_json, "
    "locale, enabled, applied_count, last_applied_at_utc, created_at_utc, updated_at_utc "
    "FROM snippets WHERE instr(normalized_trigger, ?1) > 0 OR instr(lower(expansion_text), ?1) > 0 "
    "ORDER BY normalized_trigger ASC, enabled DESC, updated_at_utc DESC, id ASC";
inline constexpr std::string_view kGetSnippetSql =
    "SELECT id, trigger_text, normalized_trigger, expansion_text, expansion_document_json, "
    "locale, enabled, applied_count, last_applied_at_utc, created_at_utc, updated_at_utc "
    "FROM snippets WHERE id = ?1";
inline constexpr std::string_view kReplacementListensSql =
    "SELECT 1 FROM dictionary_entries WHERE kind = 'replacement' AND normalized_recognized = ?1 "
    "LIMIT 1";
inline constexpr std::string_view kDuplicateTriggerSql =
    "SELECT 1 FROM snippets WHERE normalized_trigger = ?1 AND (?2 IS NULL OR id <> ?2) LIMIT 1";
inline constexpr std::string_view kSnippetExistsSql =
    "SELECT 1 FROM snippets WHERE id = ?1 LIMIT 1";
inline constexpr std::string_view kUpdateSnippetSql =
    "UPDATE snippets SET trigger_text = ?2, normalized_trigger = ?3, expansion_text = ?4, "
    "expansion_document_json = ?5, locale = 'und', enabled = ?6, updated_at_utc = ?7 "
    "WHERE id = ?1";
inline constexpr std::string_view kInsertSnippetSql =
    "INSERT INTO snippets (id, trigger_text, normalized_trigger, expansion_text, "
    "expansion_document_json, locale, enabled, applied_count, last_applied_at_utc, "
    "created_at_utc, updated_at_utc) VALUES (?1, ?2, ?3, ?4, ?5, 'und', ?6, 0, NULL, ?7, ?7)";
inline constexpr std::string_view kDeleteSnippetSql = "DELETE FROM snippets WHERE id = ?1";

inline constexpr std::array<std::string_view, 8> kSnippetSqlTexts = {
    kSearchSnippetsSql, kGetSnippetSql,    kReplacementListensSql, kDuplicateTriggerSql,
    kSnippetExistsSql,  kUpdateSnippetSql, kInsertSnippetSql,      kDeleteSnippetSql,
};

}  // namespace corvane::snippets
