/*
 * Lists, saves and deletes notes, checking the window before the repository is touched. A save
 * derives the plain body from the document, then the title from the given one or that body, and
 * writes both beside the prefixed JSON. Rows read from the table and notes just saved go through
 * the same conversion, which picks the document from the prefixed JSON or the older encoded form
 * and falls back to the plain body. Storage errors are turned into the commands' error codes here.
 */
#include "scratchpad/notes.hpp"

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

#include "base/json_decode.hpp"
#include "base/json_writer.hpp"
#include "base/uuid.hpp"
#include "unicode/utf8.hpp"
#include "unicode/white_space.hpp"
#include "zarqo/note_panels.h"

namespace corvane::scratchpad {

using store::Connection;
using store::sql_int;
using store::sql_text;
using store::Statement;
using store::StoreResult;

expected<ScratchpadNoteInput, std::string> read_note_input(const json::Value& value) {
  return records::read_record<ScratchpadNoteInput>(value);
}

namespace {

bool is_scratchpad(std::string_view window) { return window == kScratchpadWindow; }

}  // namespace

// The loop ends early when the pieces run out; the length cut comes after the joining. Seven words
// of 20 characters with six spaces make 146 characters, of which the first 80 stay.
std::optional<std::string> note_title(std::string_view title, std::string_view plain_text) {
  if (auto given = unicode::trim(title); !given.empty()) {
    return std::string(unicode::first_scalars(given, kMaxTitleCharacters));
  }
  std::string derived;
  unicode::WhiteSpaceSplitter pieces(plain_text);
  for (std::size_t i = 0; i < kDerivedTitleWords; ++i) {
    auto piece = pieces.next();
    if (!piece) break;
    if (!derived.empty()) derived += ' ';
    derived += *piece;
  }
  if (derived.empty()) return std::nullopt;
  return std::string(unicode::first_scalars(derived, kMaxDerivedTitleCharacters));
}

std::string stored_rich_text(const ScratchpadDocument& document) {
  std::string out(SCRATCHPAD_JSON_PREFIX);
  out += write_document_json(document);
  return out;
}

namespace {

// The document of the oldest stored form, base64 of rich text; nothing when it does not read.
std::optional<ScratchpadDocument> legacy_document(std::string_view rich_text) {
  // The decoder takes a C string and would see only the part before a NUL.
  if (rich_text.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string text(rich_text);
  // The pointer owns the native text, so each return below releases it with the library's own
  // function.
  std::unique_ptr<char, decltype(&zarqo_scratchpad_free)> json(
      zarqo_scratchpad_decode_rtf(text.c_str()), &zarqo_scratchpad_free);
  if (!json) return std::nullopt;
  auto document = read_document_json(json.get());
  if (!document) return std::nullopt;
  return std::move(*document);
}

}  // namespace

// A prefixed text that fails to parse skips the older decoder and falls straight to the body.
ScratchpadNote note_from_row(std::string id, std::string title, std::string body,
                             std::string_view rich_text, std::int64_t updated_at) {
  ScratchpadNote note{std::move(id), std::move(title), std::move(body), {}, updated_at};
  if (rich_text.starts_with(SCRATCHPAD_JSON_PREFIX)) {
    auto document = read_document_json(rich_text.substr(SCRATCHPAD_JSON_PREFIX.size()));
    if (document) {
      note.document = std::move(*document);
      return note;
    }
    std::fprintf(stderr,
                 "[scratchpad] note %s: stored document unreadable (%s); showing its text\n",
                 note.id.c_str(), document.error().c_str());
  } else if (auto document = legacy_document(rich_text)) {
    note.document = std::move(*document);
    return note;
  }
  // The body parameter was moved into the note above, so the text is read from there.
  note.document = document_from_body(note.body);
  return note;
}

namespace {

// Columns are read by position, so the order here must match the SELECT list of kListNotesSql:
// four texts, then the time.
StoreResult<ScratchpadNote> read_row(const Statement& row) {
  std::string texts[4];
  for (int i = 0; i < 4; ++i) {
    auto text = row.column_text(i);
    if (!text) return unexpected(text.error());
    texts[i] = std::move(*text);
  }
  auto updated_at = row.column_int64(4);
  if (!updated_at) return unexpected(updated_at.error());
  return note_from_row(std::move(texts[0]), std::move(texts[1]), std::move(texts[2]), texts[3],
                       *updated_at);
}

}  // namespace

expected<std::vector<ScratchpadNote>, ErrorCode> list_scratchpad_notes(
    std::string_view window, const store::Repository& repository) {
  if (!is_scratchpad(window)) return unexpected(ErrorCode::busy);
  auto notes =
      repository.with_connection([](Connection& c) -> StoreResult<std::vector<ScratchpadNote>> {
        std::vector<ScratchpadNote> list;
        auto read = c.query_each(kListNotesSql, {}, [&](Statement& row) -> StoreResult<void> {
          // An unreadable column is handed back as an error, unlike an unreadable document, which
          // note_from_row replaces with the lines of the body.
          auto note = read_row(row);
          if (!note) return unexpected(note.error());
          list.push_back(std::move(*note));
          return {};
        });
        if (!read) return unexpected(read.error());
        return list;
      });
  if (!notes) return unexpected(ErrorCode::database_unavailable);
  return std::move(*notes);
}

expected<ScratchpadNote, ErrorCode> save_scratchpad_note(std::string_view window,
                                                         const store::Repository& repository,
                                                         const ScratchpadNoteInput& input,
                                                         WallClock& clock) {
  if (!is_scratchpad(window)) return unexpected(ErrorCode::busy);
  std::string body = document_plain_text(input.document);
  std::string rich_text = stored_rich_text(input.document);
  // Decided before the repository is used, so a note with neither a title nor any text writes
  // nothing.
  auto title = note_title(input.title, body);
  if (!title) return unexpected(ErrorCode::database_unavailable);
  std::string id = input.id ? *input.id : uuid::new_v7();
  const std::int64_t updated_at = clock.now_unix_ms();
  auto written = repository.with_connection([&](Connection& c) {
    // Both statements number their parameters alike, with ?1 as the id, so one argument list
    // serves insert and update.
    return c.execute_statement(
        input.id ? kUpdateNoteSql : kInsertNoteSql,
        {sql_text(id), sql_text(*title), sql_text(body), sql_text(rich_text), sql_int(updated_at)});
  });
  if (!written) return unexpected(store_error_code(written.error()));
  // An update whose id matches no row changes none; that is answered as a failure and no row is
  // inserted in its place.
  if (*written == 0) return unexpected(ErrorCode::database_unavailable);
  return note_from_row(std::move(id), std::move(*title), std::move(body), rich_text, updated_at);
}

expected<ScratchpadNote, ErrorCode> save_scratchpad_note_command(
    std::string_view window, const store::Repository& repository,
    const ScratchpadNoteInput& input) {
  return save_scratchpad_note(window, repository, input, system_wall_clock());
}

expected<void, ErrorCode> delete_scratchpad_note(std::string_view window,
                                                 const store::Repository& repository,
                                                 std::string_view id) {
  if (!is_scratchpad(window)) return unexpected(ErrorCode::busy);
  // The count of removed rows is not looked at, so deleting the same id twice can succeed both
  // times.
  auto deleted = repository.with_connection(
      [&](Connection& c) { return c.execute_statement(kDeleteNoteSql, {sql_text(id)}); });
  if (!deleted) return unexpected(store_error_code(deleted.error()));
  return {};
}

}  // namespace corvane::scratchpad
