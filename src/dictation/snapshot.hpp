// What the rest of the application sees of the current dictation: its phase and the snapshot
// (job id, revision, phase) that the bar, the pages and the commands read.
//
// A snapshot is a plain copy that holds no lock. Its one JSON form, through the shared writer:
// {"job_id":…,"revision":…,"phase":{"status":…,…}}, the phase tagged by "status" first and then
// its fields in order. A practice job's phase carries its `PracticeOutput`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/record_description.hpp"
#include "editor_insertion/insertion_outcome.hpp"
#include "error.hpp"

namespace corvane::json {
class Writer;
}

namespace corvane::dictation {

// What a practice dictation produced, for the onboarding page to show and evaluate.
struct PracticeOutput {
  std::string session_id;
  std::string job_id;
  std::string plain_text;
  std::optional<std::string> rich_text_html;
  std::optional<std::string> detected_language;
  std::uint64_t source_word_count = 0;
  std::uint64_t duration_ms = 0;
  std::string model_id;
  std::string model_revision;
  std::uint64_t words_corrected = 0;
  std::uint64_t dictionary_fixes = 0;
  bool operator==(const PracticeOutput&) const = default;
};
inline auto describe_record(records::Type<PracticeOutput>) {
  using R = PracticeOutput;
  return records::record<R>(
      "PracticeOutput", records::member("session_id", &R::session_id),
      records::member("job_id", &R::job_id), records::member("plain_text", &R::plain_text),
      records::member("rich_text_html", &R::rich_text_html),
      records::member("detected_language", &R::detected_language),
      records::member("source_word_count", &R::source_word_count),
      records::member("duration_ms", &R::duration_ms), records::member("model_id", &R::model_id),
      records::member("model_revision", &R::model_revision),
      records::member("words_corrected", &R::words_corrected),
      records::member("dictionary_fixes", &R::dictionary_fixes));
}

namespace phase {
struct Idle {
  bool operator==(const Idle&) const = default;
};
struct Recording {
  std::string started_at_utc;
  bool operator==(const Recording&) const = default;
};
struct Transcribing {
  bool operator==(const Transcribing&) const = default;
};
struct Inserting {
  std::string transcript;  // the corrected text being inserted
  bool operator==(const Inserting&) const = default;
};
struct Saved {
  std::string dictation_id;
  editor_insertion::InsertionStatus insertion_status = editor_insertion::InsertionStatus::inserted;
  bool operator==(const Saved&) const = default;
};
struct PracticeReady {
  PracticeOutput output;
  bool operator==(const PracticeReady&) const = default;
};
struct Cancelled {
  bool operator==(const Cancelled&) const = default;
};
struct Error {
  ErrorCode code = ErrorCode::busy;
  std::optional<std::string> transcript;
  bool retryable = false;
  bool operator==(const Error&) const = default;
};
}  // namespace phase

// The variant index is the phase's fixed order.
using DictationPhase =
    std::variant<phase::Idle, phase::Recording, phase::Transcribing, phase::Inserting, phase::Saved,
                 phase::PracticeReady, phase::Cancelled, phase::Error>;

// The phases' variants, tagged by "status", in the variant's order (base/record_fields.hpp): the
// writer, the phase names and the type at the command boundary are made from them.
#define CORVANE_RECORDING_FIELDS(FIELD) FIELD("started_at_utc", started_at_utc, unread, required)
#define CORVANE_INSERTING_FIELDS(FIELD) FIELD("transcript", transcript, unread, required)
#define CORVANE_SAVED_FIELDS(FIELD)                     \
  FIELD("dictation_id", dictation_id, unread, required) \
  FIELD("insertion_status", insertion_status, unread, required)
#define CORVANE_PRACTICE_READY_FIELDS(FIELD) FIELD("output", output, unread, required)
#define CORVANE_ERROR_FIELDS(FIELD)                 \
  FIELD("code", code, unread, required)             \
  FIELD("transcript", transcript, unread, required) \
  FIELD("retryable", retryable, unread, required)
#define CORVANE_DICTATION_PHASE_VARIANTS(VARIANT)                                \
  VARIANT("idle", phase::Idle, CORVANE_NO_FIELDS)                                \
  VARIANT("recording", phase::Recording, CORVANE_RECORDING_FIELDS)               \
  VARIANT("transcribing", phase::Transcribing, CORVANE_NO_FIELDS)                \
  VARIANT("inserting", phase::Inserting, CORVANE_INSERTING_FIELDS)               \
  VARIANT("saved", phase::Saved, CORVANE_SAVED_FIELDS)                           \
  VARIANT("practice_ready", phase::PracticeReady, CORVANE_PRACTICE_READY_FIELDS) \
  VARIANT("cancelled", phase::Cancelled, CORVANE_NO_FIELDS)                      \
  VARIANT("error", phase::Error, CORVANE_ERROR_FIELDS)

// The phases by name, in the variant's order.
enum class PhaseStatus {
  idle,
  recording,
  transcribing,
  inserting,
  saved,
  practice_ready,
  cancelled,
  error,
};

PhaseStatus status_of(const DictationPhase& phase);
// "idle", "recording", … "error".
std::string_view phase_status_name(PhaseStatus status);

struct DictationSnapshot {
  std::optional<std::string> job_id;
  std::uint64_t revision = 0;
  DictationPhase phase;
  bool operator==(const DictationSnapshot&) const = default;
};
inline auto describe_record(records::Type<DictationSnapshot>) {
  using R = DictationSnapshot;
  return records::record<R>("DictationSnapshot", records::member("job_id", &R::job_id),
                            records::member("revision", &R::revision),
                            records::member("phase", &R::phase));
}

void write_value(json::Writer& w, const DictationPhase& phase);

namespace phase {
// The phase's alternatives live here, where argument-dependent lookup finds the phase's writer
// for a record that holds one.
using dictation::write_value;
}  // namespace phase

}  // namespace corvane::dictation
