/*
 * Searches, saves and deletes rows of dictionary_entries, stores learned terms in it, and converts
 * its rows to entries. A search decodes its cursor, normalizes the query and pages by key rather
 * than by offset. A save validates its text before any database work, reads the clock, then does
 * its lookups, write and read-back inside one connection callback. Storage failures travel as
 * StoreResult up to the command functions, which translate them with error_code_for, while
 * refusals such as a duplicate travel as an inner DictionaryResult within a successful
 * StoreResult.
 */
#include "dictionary/store.hpp"

#include <algorithm>
#include <variant>

#include "base/uuid.hpp"
#include "dictionary/cursor.hpp"
#include "dictionary/phrase.hpp"
#include "store/domain_result.hpp"

namespace corvane::dictionary {

using store::Connection;
using store::sql_int;
using store::sql_optional_text;
using store::sql_text;
using store::SqlValue;
using store::Statement;
using store::StoreResult;

DictionaryErrorCode error_code_for(const LocalStoreError& error) {
  return error.is_constraint_violation() ? DictionaryErrorCode::conflict
                                         : DictionaryErrorCode::database_unavailable;
}

// The indexes are positions in the column lists of kGetEntrySql, kSearchEntriesSql and
// kFindVocabularySql, so those three must keep the same order. The first column that fails ends
// the conversion, and no partly filled entry is returned.
StoreResult<DictionaryEntry> entry_from_row(const Statement& row) {
  DictionaryEntry e;
  auto id = row.column_text(0);
  if (!id) return unexpected(id.error());
  e.id = std::move(*id);
  auto kind_text = row.column_text(1);
  if (!kind_text) return unexpected(kind_text.error());
  const auto kind = parse_kind(*kind_text);
  // Text that parse_kind does not know is an error of the whole row; falling back to the default
  // kind would show a damaged row as vocabulary.
  if (!kind) return unexpected(LocalStoreError::sql(SQLITE_MISMATCH, "unknown entry kind"));
  e.kind = *kind;
  auto preferred = row.column_text(2);
  if (!preferred) return unexpected(preferred.error());
  e.preferred_text = std::move(*preferred);
  auto normalized = row.column_text(3);
  if (!normalized) return unexpected(normalized.error());
  e.normalized_preferred = std::move(*normalized);
  auto recognized = row.column_optional_text(4);
  if (!recognized) return unexpected(recognized.error());
  e.recognized_text = std::move(*recognized);
  auto normalized_recognized = row.column_optional_text(5);
  if (!normalized_recognized) return unexpected(normalized_recognized.error());
  e.normalized_recognized = std::move(*normalized_recognized);
  // The index jumps from 5 to 7 because column 6 is the locale, which an entry does not carry.
  auto source_text = row.column_text(7);
  if (!source_text) return unexpected(source_text.error());
  const auto source = parse_source(*source_text);
  if (!source) return unexpected(LocalStoreError::sql(SQLITE_MISMATCH, "unknown entry source"));
  e.source = *source;
  auto enabled = row.column_bool(8);
  if (!enabled) return unexpected(enabled.error());
  e.enabled = *enabled;
  auto applied = row.column_uint64(9);
  if (!applied) return unexpected(applied.error());
  e.applied_count = *applied;
  auto last_applied = row.column_optional_text(10);
  if (!last_applied) return unexpected(last_applied.error());
  e.last_applied_at_utc = std::move(*last_applied);
  auto created = row.column_text(11);
  if (!created) return unexpected(created.error());
  e.created_at_utc = std::move(*created);
  auto updated = row.column_text(12);
  if (!updated) return unexpected(updated.error());
  e.updated_at_utc = std::move(*updated);
  return e;
}

StoreResult<DictionaryEntry> get_entry(Connection& connection, std::string_view id) {
  return connection.query_row(kGetEntrySql, {sql_text(id)},
                              [](Statement& row) { return entry_from_row(row); });
}

namespace {

// Maps none to SQL NULL. In the duplicate queries a NULL ?2 switches off the "id <> ?2" exclusion,
// so a new entry is compared with every row of its kind.
SqlValue sql_optional_view(const std::optional<std::string_view>& s) {
  return s ? SqlValue(*s) : SqlValue(nullptr);
}

}  // namespace

StoreResult<bool> entry_exists(Connection& connection, std::string_view id) {
  return store::query_exists(connection, kEntryExistsSql, {sql_text(id)});
}

StoreResult<bool> snippet_trigger_exists(Connection& connection,
                                         std::string_view normalized_phrase) {
  return store::query_exists(connection, kSnippetTriggerExistsSql, {sql_text(normalized_phrase)});
}

DictionaryResult<DictionaryPage> search_entries(const store::Repository& repository,
                                                std::string_view query, std::uint32_t limit,
                                                std::optional<std::string_view> cursor_text) {
  std::optional<DictionaryCursor> cursor;
  if (cursor_text) {
    // Decoded before the connection is used, so a bad cursor is refused without touching the
    // database.
    cursor = decode_cursor(*cursor_text);
    if (!cursor) return unexpected(DictionaryErrorCode::invalid_cursor);
  }
  // The stored columns hold normalized text and instr compares exactly, so the query needs the
  // same treatment: "New  York" has to become "new york" to match. The query is not validated, so
  // an empty one is allowed.
  const std::string key = normalize_phrase(query);
  const std::uint32_t page_size = std::clamp<std::uint32_t>(limit, 1, kMaxPageSize);
  auto rows =
      repository.with_connection([&](Connection& c) -> StoreResult<std::vector<DictionaryEntry>> {
        std::vector<DictionaryEntry> items;
        // Asks for one row more than the page holds: a page size of 20 fetches up to 21 rows, and
        // the 21st shows that another page follows without a separate count.
        auto read = c.query_each(
            kSearchEntriesSql,
            {sql_text(key),
             cursor ? SqlValue(std::string_view(cursor->normalized_preferred)) : SqlValue(nullptr),
             cursor ? SqlValue(std::string_view(cursor->id)) : SqlValue(nullptr),
             sql_int(static_cast<std::int64_t>(page_size) + 1)},
            [&](Statement& row) -> StoreResult<void> {
              auto entry = entry_from_row(row);
              // A row that does not convert fails the search instead of being left out of the
              // page.
              if (!entry) return unexpected(entry.error());
              items.push_back(std::move(*entry));
              return {};
            });
        if (!read) return unexpected(read.error());
        return items;
      });
  if (!rows) return unexpected(error_code_for(rows.error()));
  DictionaryPage page;
  page.items = std::move(*rows);
  // The extra row is cut off before the cursor is made, so the cursor names the last row returned.
  // The next search continues strictly after it; a cursor made from the extra row would skip that
  // row. With exactly page_size rows or fewer, next_cursor stays empty.
  if (page.items.size() > page_size) {
    page.items.resize(page_size);
    page.next_cursor = encode_cursor(page.items.back());
  }
  return page;
}

namespace {

// The checked and normalized form of a save argument.
struct CheckedInput {
  DictionaryEntryKind kind;
  // A view into the save argument's own id, so the argument must outlive this struct.
  std::optional<std::string_view> id;
  std::string preferred_text;
  std::string normalized_preferred;
  // This and the normalized form below are set for replacements only; save_locked dereferences the
  // latter on the strength of `kind` alone.
  std::optional<std::string> recognized_text;
  std::optional<std::string> normalized_recognized;
};

// The preferred text is checked first, so a replacement with two bad phrases answers
// invalid_phrase.
DictionaryResult<CheckedInput> check_input(const DictionaryEntryInput& input) {
  const bool replacement = std::holds_alternative<ReplacementInput>(input);
  const std::string& preferred_raw = replacement ? std::get<ReplacementInput>(input).preferred_text
                                                 : std::get<VocabularyInput>(input).preferred_text;
  // Both branches name members of the input, so this binds to the input without a copy. A local
  // copy would leave the view stored in `checked` dangling after the return.
  const std::optional<std::string>& id =
      replacement ? std::get<ReplacementInput>(input).id : std::get<VocabularyInput>(input).id;
  auto preferred = validate_phrase(preferred_raw);
  if (!preferred) return unexpected(DictionaryErrorCode::invalid_phrase);
  CheckedInput checked{
      replacement ? DictionaryEntryKind::replacement : DictionaryEntryKind::vocabulary,
      id ? std::optional<std::string_view>(*id) : std::nullopt,
      std::move(*preferred),
      {},
      {},
      {}};
  if (replacement) {
    auto recognized = validate_phrase(std::get<ReplacementInput>(input).recognized_text);
    // Any rejection of the recognized text gets this code, including a control character or excess
    // length.
    if (!recognized) return unexpected(DictionaryErrorCode::missing_recognized_text);
    // Must come before the next line, which moves the string away.
    checked.normalized_recognized = normalize_phrase(*recognized);
    checked.recognized_text = std::move(*recognized);
  }
  // Reads the text from `checked` because `preferred` was moved into it above.
  checked.normalized_preferred = normalize_phrase(checked.preferred_text);
  return checked;
}

// The checks and the write of a save, under the lock.
StoreResult<DictionaryResult<DictionaryEntry>> save_locked(Connection& c, const CheckedInput& in,
                                                           std::string_view now) {
  using Answer = DictionaryResult<DictionaryEntry>;
  const bool replacement = in.kind == DictionaryEntryKind::replacement;
  // A replacement is unique by its recognized phrase, a vocabulary entry by its preferred one, so
  // two replacements may share a preferred text. Passing the id keeps an entry that is saved
  // unchanged from counting as its own duplicate.
  auto duplicate =
      replacement
          ? store::query_exists(c, kDuplicateReplacementSql,
                                {sql_text(*in.normalized_recognized), sql_optional_view(in.id)})
          : store::query_exists(c, kDuplicateVocabularySql,
                                {sql_text(in.normalized_preferred), sql_optional_view(in.id)});
  if (!duplicate) return unexpected(duplicate.error());
  if (*duplicate) {
    // A refusal is wrapped in Answer, which makes the outer StoreResult a success. Only storage
    // failures use the outer error and go through error_code_for.
    return Answer(unexpected(replacement ? DictionaryErrorCode::duplicate_replacement
                                         : DictionaryErrorCode::duplicate_vocabulary));
  }
  // Vocabulary entries skip this lookup, as they have no recognized phrase that could equal a
  // snippet's trigger.
  if (replacement) {
    auto triggers = snippet_trigger_exists(c, *in.normalized_recognized);
    if (!triggers) return unexpected(triggers.error());
    if (*triggers) return Answer(unexpected(DictionaryErrorCode::conflict));
  }
  const std::string id = in.id ? std::string(*in.id) : uuid::new_v7();
  auto exists = entry_exists(c, id);
  if (!exists) return unexpected(exists.error());
  // Only an id given by the caller can be not_found; a generated one goes on to the insert. The
  // duplicate checks ran earlier, so an unknown id with a duplicate text is reported as the
  // duplicate.
  if (!*exists && in.id) return Answer(unexpected(DictionaryErrorCode::not_found));
  // One list serves both statements, so ?1 to ?7 must mean the same in each. The insert uses ?7
  // for both timestamps; the update leaves source, enabled, applied_count and created_at_utc
  // alone. Saving a replacement's id as vocabulary sets its recognized columns to NULL.
  const std::vector<SqlValue> values = {
      sql_text(id),
      sql_text(kind_name(in.kind)),
      sql_text(in.preferred_text),
      sql_text(in.normalized_preferred),
      sql_optional_text(in.recognized_text),
      sql_optional_text(in.normalized_recognized),
      sql_text(now),
  };
  auto written = c.execute_statement(*exists ? kUpdateEntrySql : kInsertEntrySql, values);
  if (!written) return unexpected(written.error());
  // Reads the row back because the answer includes columns that are not in `values`, such as
  // enabled and created_at_utc.
  auto stored = get_entry(c, id);
  if (!stored) {
    if (stored.error().is_no_rows()) {
      return Answer(unexpected(DictionaryErrorCode::database_unavailable));
    }
    return unexpected(stored.error());
  }
  return Answer(std::move(*stored));
}

}  // namespace

DictionaryResult<DictionaryPage> search_dictionary(const store::Repository& repository,
                                                   std::string_view query, std::uint32_t limit,
                                                   const std::optional<std::string>& cursor) {
  return search_entries(repository, query, limit,
                        cursor ? std::optional<std::string_view>(*cursor) : std::nullopt);
}

DictionaryResult<DictionaryEntry> save_dictionary_entry(const store::Repository& repository,
                                                        const DictionaryEntryInput& input) {
  auto checked = check_input(input);
  if (!checked) return unexpected(checked.error());
  // Reached only with valid input. The time is taken before the connection callback and passed in
  // as a value.
  auto now = store::sqlite_utc_now(repository);
  if (!now) return unexpected(error_code_for(now.error()));
  return store::with_domain_connection(
      repository, [&](Connection& c) { return save_locked(c, *checked, *now); }, error_code_for);
}

DictionaryResult<void> delete_dictionary_entry(const store::Repository& repository,
                                               std::string_view id) {
  auto deleted = repository.with_connection([&](Connection& c) -> StoreResult<void> {
    // The result is checked for failure only, so a DELETE that matches no row still succeeds.
    auto n = c.execute_statement(kDeleteEntrySql, {sql_text(id)});
    if (!n) return unexpected(n.error());
    return {};
  });
  if (!deleted) return unexpected(error_code_for(deleted.error()));
  return {};
}

StoreResult<std::optional<DictionaryEntry>> find_vocabulary_entry(
    Connection& connection, std::string_view normalized_preferred) {
  auto found = connection.query_row(kFindVocabularySql, {sql_text(normalized_preferred)},
                                    [](Statement& row) { return entry_from_row(row); });
  if (found) return std::optional<DictionaryEntry>(std::move(*found));
  // No row is a normal answer here and becomes an empty optional; passed on as an error, it would
  // stop store_learned_vocabulary before its insert.
  if (found.error().is_no_rows()) return std::optional<DictionaryEntry>();
  return unexpected(found.error());
}

// The lookup and the write are separate statements, so the caller's lock has to cover the whole
// call.
StoreResult<DictionaryEntry> store_learned_vocabulary(Connection& connection,
                                                      const LearnedVocabulary& term) {
  auto existing = find_vocabulary_entry(connection, term.normalized_preferred);
  if (!existing) return unexpected(existing.error());
  // The test above asks whether the lookup worked, this one whether it found an entry.
  if (*existing) {
    if ((*existing)->source == DictionaryEntrySource::learned) {
      auto touched = connection.execute_statement(kTouchLearnedSql,
                                                  {sql_text((*existing)->id), sql_text(term.now)});
      if (!touched) return unexpected(touched.error());
    }
    // Uses the existing row's id, not term.id, which is needed only for an insert. Reading again
    // picks up the new updated_at_utc; the copy in `existing` predates it.
    return get_entry(connection, (*existing)->id);
  }
  auto inserted = connection.execute_statement(
      kInsertLearnedSql,
      {sql_text(term.id), sql_text(term.preferred_text), sql_text(term.normalized_preferred),
       sql_text(term.locale), sql_text(term.now)});
  if (!inserted) return unexpected(inserted.error());
  return get_entry(connection, term.id);
}

}  // namespace corvane::dictionary
