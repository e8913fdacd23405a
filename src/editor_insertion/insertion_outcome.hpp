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

// The outcome's variants, tagged by "status" (base/record_fields.hpp): its writer, the status
// names and its type at the command boundary are made from them.
#define CORVANE_OUTCOME_SOURCE_FIELD(FIELD) FIELD("source_app", source_app, unread, required)
#define CORVANE_INSERTED_FIELDS(FIELD) \
  FIELD("method", method, unread, required) CORVANE_OUTCOME_SOURCE_FIELD(FIELD)
#define CORVANE_NOT_INSERTED_FIELDS(FIELD) \
  FIELD("reason", reason, unread, required) CORVANE_OUTCOME_SOURCE_FIELD(FIELD)
#define CORVANE_INSERTION_OUTCOME_VARIANTS(VARIANT)                     \
  VARIANT("inserted", InsertionOutcome, CORVANE_INSERTED_FIELDS)        \
  VARIANT("unverified", InsertionOutcome, CORVANE_OUTCOME_SOURCE_FIELD) \
  VARIANT("copied", InsertionOutcome, CORVANE_NOT_INSERTED_FIELDS)      \
  VARIANT("failed", InsertionOutcome, CORVANE_NOT_INSERTED_FIELDS)

std::string_view insertion_method_name(InsertionMethod method);
std::string_view insertion_status_name(InsertionStatus status);
// Every enumerator's name, in the enumeration's order.
std::span<const std::string_view> insertion_method_names();
std::span<const std::string_view> insertion_status_names();

void write_value(json::Writer& w, InsertionMethod method);
void write_value(json::Writer& w, InsertionStatus status);
void write_value(json::Writer& w, const InsertionOutcome& outcome);

}  // namespace corvane::editor_insertion
