// What an insertion reports about where the dictated text went, in the forms that the saved
// dictation phase and the history row keep.
//
// `InsertionStatus` is the outcome's kind alone: "inserted", "unverified", "copied", "failed".
// `SourceApplication` names the application that received the text; either part may be unknown.
// Both cross the command boundary and write themselves with the shared JSON writer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::json {
class Writer;
}

namespace corvane::editor_insertion {

enum class InsertionStatus { inserted, unverified, copied, failed };

// The stored and wire text of a status.
std::string_view insertion_status_text(InsertionStatus status);
// The status of a text written by insertion_status_text; nothing for any other text.
std::optional<InsertionStatus> parse_insertion_status(std::string_view text);

struct SourceApplication {
  std::optional<std::string> name;
  std::optional<std::string> bundle_id;

  bool operator==(const SourceApplication&) const = default;
};

void write_value(json::Writer& w, InsertionStatus status);
// {"name":...,"bundle_id":...}, an unknown part as null.
void write_value(json::Writer& w, const SourceApplication& app);

}  // namespace corvane::editor_insertion
