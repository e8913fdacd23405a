// The scratchpad's notes over the table scratchpad_notes: the note record of the command
// boundary, the argument of a save, the stored form of a note's rich text, the title and body
// derived at each save, and the bodies of the list, save and delete commands.
//
// A row's rich_text holds "scratchpad-json-v1:" and the document's compact JSON. Older rows hold
// base64 of rich text or anything else; when the stored form does not read (the current form
// included), the note is shown as the lines of its plain body, so one damaged row never hides
// the others. Every body first checks the calling window (only "scratchpad" may call; any other
// answers busy and changes nothing), then locks the Repository around its one statement. Every
// storage failure answers database_unavailable (disk_full when a write finds the disk full). User
// text reaches SQL only as bound parameters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "base/json_reader.hpp"
#include "base/record_description.hpp"
#include "base/wall_clock.hpp"
#include "error.hpp"
#include "scratchpad/document.hpp"
#include "store/repository.hpp"

namespace corvane::scratchpad {

inline constexpr std::string_view SCRATCHPAD_JSON_PREFIX = "scratchpad-json-v1:";
inline constexpr std::string_view kScratchpadWindow = "scratchpad";
inline constexpr std::size_t kMaxTitleCharacters = 200;
inline constexpr std::size_t kMaxDerivedTitleCharacters = 80;
inline constexpr std::size_t kDerivedTitleWords = 7;

struct ScratchpadNote {
  std::string id;
  std::string title;
  std::string body;
  ScratchpadDocument document;
  std::int64_t updated_at = 0;

  bool operator==(const ScratchpadNote&) const = default;
};
inline auto describe_record(records::Type<ScratchpadNote>) {
  using R = ScratchpadNote;
  return records::record<R>("ScratchpadNote", records::member("id", &R::id),
                            records::member("title", &R::title), records::member("body", &R::body),
                            records::member("document", &R::document),
                            records::member("updated_at", &R::updated_at));
}

struct ScratchpadNoteInput {
  std::optional<std::string> id;
  std::string title;
  ScratchpadDocument document;
};
// Its reader and its type at the command boundary are made from this (base/record_description.hpp).
inline auto describe_record(records::Type<ScratchpadNoteInput>) {
  using R = ScratchpadNoteInput;
  return records::record<R>("ScratchpadNoteInput",
                            records::member("id", &R::id, records::nullable<&json::read_string>,
                                            records::may_lack(std::optional<std::string>())),
                            records::member("title", &R::title, json::read_string),
                            records::member("document", &R::document, read_document));
}

// Reads the save argument: "title" (text) and "document" are required, "id" may be absent or
// null; other keys are ignored.
expected<ScratchpadNoteInput, std::string> read_note_input(const json::Value& value);

// The stored title: the trimmed given title cut to 200 characters; for a blank title the first 7
// white-space-separated pieces of the plain text joined with single spaces and cut to 80
// characters; nothing when both are blank (such a note is not saved). Characters are Unicode
// scalar values.
std::optional<std::string> note_title(std::string_view title, std::string_view plain_text);

// The stored form of a document: the prefix followed by its compact JSON.
std::string stored_rich_text(const ScratchpadDocument& document);

// The note of one row. The document is read from rich_text; when it does not read, it is
// document_from_body(body) (for a damaged current form, with one "[scratchpad]" line on standard
// error).
ScratchpadNote note_from_row(std::string id, std::string title, std::string body,
                             std::string_view rich_text, std::int64_t updated_at);

// Every note, newest first (by updated_at, then the later inserted first).
expected<std::vector<ScratchpadNote>, ErrorCode> list_scratchpad_notes(
    std::string_view window, const store::Repository& repository);

// Stores the note (a new one when input.id is absent, else the existing row with that id, which
// must exist) with the time of `clock`, and answers it as a listing would.
expected<ScratchpadNote, ErrorCode> save_scratchpad_note(std::string_view window,
                                                         const store::Repository& repository,
                                                         const ScratchpadNoteInput& input,
                                                         WallClock& clock);

// The body of save_scratchpad_note: save_scratchpad_note with the system's wall clock.
expected<ScratchpadNote, ErrorCode> save_scratchpad_note_command(
    std::string_view window, const store::Repository& repository, const ScratchpadNoteInput& input);

// Removes the note; null whether or not a row had that id.
expected<void, ErrorCode> delete_scratchpad_note(std::string_view window,
                                                 const store::Repository& repository,
                                                 std::string_view id);

// ---- SQL texts ----

inline constexpr std::string_view kListNotesSql =
    "SELECT id, title, body, rich_text, updated_at FROM scratchpad_notes "
    "ORDER BY updated_at DESC, rowid DESC";
inline constexpr std::string_view kUpdateNoteSql =
    "UPDATE scratchpad_notes SET title=?2, body=?3, rich_text=?4, updated_at=?5 WHERE id=?1";
inline constexpr std::string_view kInsertNoteSql =
    "INSERT INTO scratchpad_notes (id, title, body, rich_text, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5)";
inline constexpr std::string_view kDeleteNoteSql = "DELETE FROM scratchpad_notes WHERE id=?1";

}  // namespace corvane::scratchpad
