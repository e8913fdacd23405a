#include "dictation/snapshot.hpp"

#include "base/enum_names.hpp"
#include "base/json_writer.hpp"

namespace corvane::dictation {
namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

PhaseStatus status_of(const DictationPhase& phase) {
  return static_cast<PhaseStatus>(phase.index());
}

namespace {
constexpr EnumNames<PhaseStatus, PhaseStatus::error> kPhaseStatusNames{
    "idle",  "recording",      "transcribing", "inserting",
    "saved", "practice_ready", "cancelled",    "error"};
}  // namespace

std::string_view phase_status_name(PhaseStatus status) { return kPhaseStatusNames.name(status); }

void write_value(json::Writer& w, const PracticeOutput& output) {
  w.begin_object();
  w.field("session_id", output.session_id);
  w.field("job_id", output.job_id);
  w.field("plain_text", output.plain_text);
  w.field("rich_text_html", output.rich_text_html);
  w.field("detected_language", output.detected_language);
  w.field("source_word_count", output.source_word_count);
  w.field("duration_ms", output.duration_ms);
  w.field("model_id", output.model_id);
  w.field("model_revision", output.model_revision);
  w.field("words_corrected", output.words_corrected);
  w.field("dictionary_fixes", output.dictionary_fixes);
  w.end_object();
}

void write_value(json::Writer& w, const DictationPhase& phase) {
  w.begin_object();
  w.field("status", phase_status_name(status_of(phase)));
  std::visit(Overloaded{
                 [](const phase::Idle&) {},
                 [&](const phase::Recording& p) { w.field("started_at_utc", p.started_at_utc); },
                 [](const phase::Transcribing&) {},
                 [&](const phase::Inserting& p) { w.field("transcript", p.transcript); },
                 [&](const phase::Saved& p) {
                   w.field("dictation_id", p.dictation_id);
                   w.field("insertion_status", p.insertion_status);
                 },
                 [&](const phase::PracticeReady& p) { w.field("output", p.output); },
                 [](const phase::Cancelled&) {},
                 [&](const phase::Error& p) {
                   w.field("code", p.code);
                   w.field("transcript", p.transcript);
                   w.field("retryable", p.retryable);
                 },
             },
             phase);
  w.end_object();
}

void write_value(json::Writer& w, const DictationSnapshot& snapshot) {
  w.begin_object();
  w.field("job_id", snapshot.job_id);
  w.field("revision", snapshot.revision);
  // The phase variant's alternatives live in a namespace of their own, where argument-dependent
  // lookup would not find this writer.
  w.key("phase");
  write_value(w, snapshot.phase);
  w.end_object();
}

}  // namespace corvane::dictation
