// What became of one insertion, as the dictation's saved phase, the history row and the
// insert_text command report it.
//
// JSON (tagged by "status"): {"status":"inserted","method":"clipboard_paste","source_app":{...}},
// {"status":"unverified","source_app":...}, {"status":"copied","reason":"insertion_failed",
// "source_app":...}, {"status":"failed","reason":"busy","source_app":null}.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/record_description.hpp"
#include "error.hpp"

namespace corvane::json {
class Writer;
}

namespace corvane::editor_insertion {

enum class InsertionMethod { internal_editor, accessibility, clipboard_paste };

enum class InsertionStatus {
  inserted,    // the text is in the target and was confirmed
  unverified,  // delivered, but its arrival could not be confirmed
  copied,      // not inserted; the clipboard holds what the insertion left there
  failed,      // not inserted, and not left on the clipboard
};

// The application that received the text. JSON {"name":...,"bundle_id":...}.
struct SourceApplication {
  std::optional<std::string> name;
  std::optional<std::string> bundle_id;
  bool operator==(const SourceApplication&) const = default;
};
inline auto describe_record(records::Type<SourceApplication>) {
  using R = SourceApplication;
  return records::record<R>("SourceApplication", records::member("name", &R::name),
                            records::member("bundle_id", &R::bundle_id));
}

struct InsertionOutcome {
  InsertionStatus status = InsertionStatus::failed;
  std::optional<InsertionMethod> method;  // inserted only
  std::optional<ErrorCode> reason;        // copied and failed only
  std::optional<SourceApplication> source_app;

  static InsertionOutcome inserted(InsertionMethod method, std::optional<SourceApplication> app);
  static InsertionOutcome unverified(std::optional<SourceApplication> app);
  static InsertionOutcome copied(ErrorCode reason, std::optional<SourceApplication> app);
  static InsertionOutcome failed(ErrorCode reason, std::optional<SourceApplication> app);

  bool operator==(const InsertionOutcome&) const = default;
};

// The outcome's one description, tagged by "status" in the order of InsertionStatus: its writer,
// the status names and its type at the command boundary are made from it.
inline auto describe_union(records::Type<InsertionOutcome>) {
  using R = InsertionOutcome;
  auto source_app = records::member("source_app", &R::source_app);
  return records::tagged_record<R>(
      "InsertionOutcome", "status", &R::status,
      records::alternative<R>("inserted", records::member("method", &R::method), source_app),
      records::alternative<R>("unverified", source_app),
      records::alternative<R>("copied", records::member("reason", &R::reason), source_app),
      records::alternative<R>("failed", records::member("reason", &R::reason), source_app));
}

std::string_view insertion_method_name(InsertionMethod method);
std::string_view insertion_status_name(InsertionStatus status);
// Every enumerator's name, in the enumeration's order.
std::span<const std::string_view> insertion_method_names();
std::span<const std::string_view> insertion_status_names();
inline auto describe_enum(records::Type<InsertionMethod>) {
  return records::enumeration<InsertionMethod>("InsertionMethod", insertion_method_names());
}
inline auto describe_enum(records::Type<InsertionStatus>) {
  return records::enumeration<InsertionStatus>("InsertionStatus", insertion_status_names());
}

void write_value(json::Writer& w, InsertionMethod method);
void write_value(json::Writer& w, InsertionStatus status);

}  // namespace corvane::editor_insertion
