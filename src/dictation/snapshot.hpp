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

namespace phase {
// The phase's one description, tagged by "status", in the variant's order: its writer, the phase
// names and its type at the command boundary are made from it. Declared here, among the
// alternatives, where argument-dependent lookup finds it for the variant.
inline auto describe_union(records::Type<DictationPhase>) {
  return records::tagged_union<DictationPhase>(
      "DictationPhase", "status", records::alternative<Idle>("idle"),
      records::alternative<Recording>(
          "recording", records::member("started_at_utc", &Recording::started_at_utc)),
      records::alternative<Transcribing>("transcribing"),
      records::alternative<Inserting>("inserting",
                                      records::member("transcript", &Inserting::transcript)),
      records::alternative<Saved>("saved", records::member("dictation_id", &Saved::dictation_id),
                                  records::member("insertion_status", &Saved::insertion_status)),
      records::alternative<PracticeReady>("practice_ready",
                                          records::member("output", &PracticeReady::output)),
      records::alternative<Cancelled>("cancelled"),
      records::alternative<Error>("error", records::member("code", &Error::code),
                                  records::member("transcript", &Error::transcript),
                                  records::member("retryable", &Error::retryable)));
}
}  // namespace phase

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

}  // namespace corvane::dictation
