/*
 * Checks, saves, searches and deletes snippets in the local store. A save validates the trigger,
 * checks either the document or the plain expansion, and derives the normalized trigger and the
 * document's JSON before save_locked runs its lookups and its write on one connection. Rows come
 * back through snippet_from_row in both the search and the save. Refusals and store failures leave
 * here as SnippetErrorCode, with error_code_for translating the failures.
 */
#include "snippets/store.hpp"

#include <nlohmann/json.hpp>

#include "base/enum_names.hpp"
#include "base/json_decode.hpp"
#include "base/json_writer.hpp"
#include "base/uuid.hpp"
#include "dictionary/phrase.hpp"
#include "store/domain_result.hpp"
#include "unicode/properties.hpp"
#include "unicode/utf8.hpp"
#include "unicode/white_space.hpp"

namespace corvane::snippets {

using store::Connection;
using store::sql_int;
using store::sql_text;
using store::SqlValue;
using store::Statement;
using store::StoreResult;

namespace {
constexpr EnumNames<SnippetErrorCode, SnippetErrorCode::database_unavailable> kErrorCodeNames{
    "invalid_trigger",        "invalid_expansion", "duplicate_trigger",
    "conflicting_dictionary", "not_found",         "database_unavailable"};
}  // namespace

std::string_view error_code_name(SnippetErrorCode code) { return kErrorCodeNames.name(code); }

std::span<const std::string_view> error_code_names() { return kErrorCodeNames.names(); }

void write_value(json::Writer& w, SnippetErrorCode code) { w.string(error_code_name(code)); }

std::string write_snippet_json(const Snippet& snippet) { return json::to_text(snippet); }

expected<SnippetInput, std::string> read_snippet_input(const json::Value& value) {
  return records::read_record<SnippetInput>(value);
}

SnippetErrorCode error_code_for(const LocalStoreError& error) {
  // Any constraint violation is read as a taken trigger, whichever statement raised it; all other
  // store errors count as the database being unavailable.
  return error.is_constraint_violation() ? SnippetErrorCode::duplicate_trigger
                                         : SnippetErrorCode::database_unavailable;
}

StoreResult<Snippet> snippet_from_row(const Statement& row) {
  Snippet s;
  // The numbers are positions in the select list, so the queries that feed this function must keep
  // their columns in this order; column 5 is not read. expansion_text is filled in this loop
  // because the document's fallback below needs it.
  for (auto [column, slot] :
       {std::pair<int, std::string*>{0, &s.id}, std::pair<int, std::string*>{1, &s.trigger_text},
        std::pair<int, std::string*>{2, &s.normalized_trigger},
        std::pair<int, std::string*>{3, &s.expansion_text},
        std::pair<int, std::string*>{9, &s.created_at_utc},
        std::pair<int, std::string*>{10, &s.updated_at_utc}}) {
    auto text = row.column_text(column);
    if (!text) return unexpected(text.error());
    *slot = std::move(*text);
  }
  auto document_json = row.column_optional_text(4);
  if (!document_json) return unexpected(document_json.error());
  s.expansion_document = document_from_storage_or_text(s.expansion_text, *document_json);
  auto enabled = row.column_bool(6);
  if (!enabled) return unexpected(enabled.error());
  s.enabled = *enabled;
  auto applied = row.column_uint64(7);
  if (!applied) return unexpected(applied.error());
  s.applied_count = *applied;
  auto last_applied = row.column_optional_text(8);
  if (!last_applied) return unexpected(last_applied.error());
  s.last_applied_at_utc = std::move(*last_applied);
  return s;
}

SnippetResult<std::vector<Snippet>> search_snippets(const store::Repository& repository,
                                                    std::string_view query) {
  // Normalized in the same way as a trigger being saved, so the key has the form in which triggers
  // are stored.
  const std::string key = dictionary::normalize_phrase(query);
  auto rows = repository.with_connection([&](Connection& c) -> StoreResult<std::vector<Snippet>> {
    std::vector<Snippet> list;
    auto read =
        c.query_each(kSearchSnippetsSql, {sql_text(key)}, [&](Statement& row) -> StoreResult<void> {
          auto snippet = snippet_from_row(row);
          if (!snippet) return unexpected(snippet.error());
          list.push_back(std::move(*snippet));
          return {};
        });
    if (!read) return unexpected(read.error());
    return list;
  });
  if (!rows) return unexpected(error_code_for(rows.error()));
  return std::move(*rows);
}

namespace {

// The expansion as it will be stored.
struct CheckedExpansion {
  std::string text;
  SnippetDocument document;
};

bool is_refused_plain_character(char32_t c) {
  // Tab and newline are the only control characters a plain expansion may hold; a carriage return
  // inside it is refused.
  return unicode::is_control(c) && c != U'\t' && c != U'\n';
}

SnippetResult<CheckedExpansion> check_plain_expansion(std::string_view raw) {
  // Trimmed before anything else, so white space around the text neither counts towards the limit
  // nor is stored.
  const std::string_view text = unicode::trim(raw);
  if (text.empty()) return unexpected(SnippetErrorCode::invalid_expansion);
  std::size_t characters = 0;
  for (const auto cp : unicode::code_points(text)) {
    if (is_refused_plain_character(cp.value))
      return unexpected(SnippetErrorCode::invalid_expansion);
    // Counts code points and not bytes: an é encoded in two bytes adds 1.
    ++characters;
  }
  if (characters > kMaxExpansionCharacters) return unexpected(SnippetErrorCode::invalid_expansion);
  return CheckedExpansion{std::string(text), document_from_text(text)};
}

bool spans_acceptable(const std::vector<SnippetSpan>& spans) {
  for (const auto& span : spans) {
    for (const auto cp : unicode::code_points(span.text)) {
      // Stricter than a plain expansion: tab and newline are refused too, so a span cannot break
      // the line it stands in.
      if (unicode::is_control(cp.value)) return false;
    }
    if (span.link && !is_allowed_link(*span.link)) return false;
  }
  return true;
}

SnippetResult<CheckedExpansion> check_document_expansion(const SnippetDocument& document) {
  const auto refuse = unexpected(SnippetErrorCode::invalid_expansion);
  if (document.blocks.empty()) return refuse;
  for (const auto& block : document.blocks) {
    if (const auto* p = std::get_if<Paragraph>(&block)) {
      if (!spans_acceptable(p->spans)) return refuse;
      continue;
    }
    const auto& items = std::holds_alternative<BulletList>(block)
                            ? std::get<BulletList>(block).items
                            : std::get<OrderedList>(block).items;
    // A list needs at least one item, whereas a paragraph without spans is accepted as a blank
    // line.
    if (items.empty()) return refuse;
    for (const auto& item : items) {
      if (!spans_acceptable(item.spans)) return refuse;
    }
  }
  Rendered rendered = render_snippet_html(document);
  // Trimming is for this test alone; the rendered text is stored untrimmed.
  if (unicode::trim(rendered.text).empty()) return refuse;
  // The limit is on the HTML, so tags and escapes count. A paragraph "a&b" has 3 characters of
  // text but 14 here: 3 and 4 for its tags, 1 for each letter and 5 for the escaped ampersand.
  if (unicode::scalar_count(rendered.html) > kMaxExpansionCharacters) return refuse;
  return CheckedExpansion{std::move(rendered.text), document};
}

struct CheckedSnippet {
  // A view of the caller's id, good only while the SnippetInput given to save_snippet lives.
  std::optional<std::string_view> id;
  std::string trigger_text;
  std::string normalized_trigger;
  CheckedExpansion expansion;
  std::string document_json;
  bool enabled;
};

// The outer result carries store errors, which error_code_for translates for the caller; the inner
// one carries the snippet or a refusal already put as a SnippetErrorCode.
StoreResult<SnippetResult<Snippet>> save_locked(Connection& c, const CheckedSnippet& in,
                                                std::string_view now) {
  using Answer = SnippetResult<Snippet>;
  // The dictionary is asked first, so a trigger that both a replacement and another snippet use is
  // answered with conflicting_dictionary.
  auto listened = store::query_exists(c, kReplacementListensSql, {sql_text(in.normalized_trigger)});
  if (!listened) return unexpected(listened.error());
  if (*listened) return Answer(unexpected(SnippetErrorCode::conflicting_dictionary));
  auto duplicate = store::query_exists(
      c, kDuplicateTriggerSql,
      {sql_text(in.normalized_trigger), in.id ? SqlValue(*in.id) : SqlValue(nullptr)});
  if (!duplicate) return unexpected(duplicate.error());
  if (*duplicate) return Answer(unexpected(SnippetErrorCode::duplicate_trigger));
  const std::string id = in.id ? std::string(*in.id) : uuid::new_v7();
  auto exists = store::query_exists(c, kSnippetExistsSql, {sql_text(id)});
  if (!exists) return unexpected(exists.error());
  // A given id has to exist already, so a snippet deleted in the meantime is not brought back. The
  // insert is thus reached only for an id made here.
  if (!*exists && in.id) return Answer(unexpected(SnippetErrorCode::not_found));
  auto written =
      c.execute_statement(*exists ? kUpdateSnippetSql : kInsertSnippetSql,
                          {sql_text(id), sql_text(in.trigger_text), sql_text(in.normalized_trigger),
                           sql_text(in.expansion.text), sql_text(in.document_json),
                           sql_int(in.enabled ? 1 : 0), sql_text(now)});
  if (!written) return unexpected(written.error());
  // Read back so that the answer also holds the columns not bound above, such as the applied
  // count.
  auto stored = c.query_row(kGetSnippetSql, {sql_text(id)},
                            [](Statement& row) { return snippet_from_row(row); });
  if (!stored) {
    if (stored.error().is_no_rows())
      return Answer(unexpected(SnippetErrorCode::database_unavailable));
    return unexpected(stored.error());
  }
  return Answer(std::move(*stored));
}

}  // namespace

SnippetResult<Snippet> save_snippet(const store::Repository& repository,
                                    const SnippetInput& input) {
  auto trigger = dictionary::validate_phrase(input.trigger_text);
  if (!trigger) return unexpected(SnippetErrorCode::invalid_trigger);
  // When a document is given, expansion_text is ignored and the stored plain text is rendered from
  // the document.
  auto expansion = input.expansion_document ? check_document_expansion(*input.expansion_document)
                                            : check_plain_expansion(input.expansion_text);
  if (!expansion) return unexpected(expansion.error());
  CheckedSnippet checked{input.id ? std::optional<std::string_view>(*input.id) : std::nullopt,
                         std::move(*trigger),
                         {},
                         std::move(*expansion),
                         {},
                         input.enabled};
  // These two are derived from the members of checked because the locals were moved from above.
  checked.document_json = write_document_json(checked.expansion.document);
  checked.normalized_trigger = dictionary::normalize_phrase(checked.trigger_text);
  auto now = store::sqlite_utc_now(repository);
  if (!now) return unexpected(error_code_for(now.error()));
  return store::with_domain_connection(
      repository, [&](Connection& c) { return save_locked(c, checked, *now); }, error_code_for);
}

SnippetResult<void> delete_snippet(const store::Repository& repository, std::string_view id) {
  auto deleted = repository.with_connection(
      [&](Connection& c) { return c.execute_statement(kDeleteSnippetSql, {sql_text(id)}); });
  if (!deleted) return unexpected(error_code_for(deleted.error()));
  // The count of deleted rows tells whether the id existed, so deleting twice answers not_found
  // the second time.
  if (*deleted == 0) return unexpected(SnippetErrorCode::not_found);
  return {};
}

}  // namespace corvane::snippets
