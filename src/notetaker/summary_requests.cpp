/*
 * Takes a summary request from the command to the writer thread. start_summary reads the note and
 * its transcript, marks the row "generating" under the revisions it read, raises the generation in
 * the shared meeting_state and hands all of these to a SummaryJob. The order matters: the checks
 * of the note come before the first write, and the state changes before the thread starts. The
 * rest maps engine codes to availabilities and their names.
 */
#include "notetaker/summary_requests.hpp"

#include <utility>

#include "base/enum_names.hpp"
#include "notetaker/caller_check.hpp"
#include "notetaker/commands.hpp"
#include "notetaker/store.hpp"
#include "unicode/white_space.hpp"
#include "zarqo/notetaker_summary.h"

namespace corvane::notetaker {
namespace {

using store::Connection;
using store::sql_text;
using store::Statement;
using store::StoreResult;

// Read from one row, so both revisions belong to the same state of the note; start_summary
// compares against them and passes them on to the job.
struct NoteRevisions {
  std::int64_t transcript_revision = 0;
  std::int64_t edit_revision = 0;
  bool summary_edited = false;
  std::string locale;
};

// What the checks under the database lock found: the note and its transcript, or the error.
struct SummarySource {
  NoteRevisions note;
  SummaryTranscript transcript;
};

StoreResult<NoteRevisions> read_revisions(const Statement& row) {
  NoteRevisions note;
  // Both revisions have the same type, so a swapped index here or in kSummaryRequestNoteSql would
  // still compile.
  auto transcript = row.column_int64(0);
  if (!transcript) return unexpected(transcript.error());
  auto edit = row.column_int64(1);
  if (!edit) return unexpected(edit.error());
  auto edited = row.column_int64(2);
  if (!edited) return unexpected(edited.error());
  auto locale = row.column_text(3);
  if (!locale) return unexpected(locale.error());
  return NoteRevisions{*transcript, *edit, *edited != 0, std::move(*locale)};
}

// Steps 3 to 7 of a request, under one hold of the database lock.
NotetakerResult<SummarySource> read_summary_source(const store::Repository& repository,
                                                   std::string_view note_id, bool replace_edited) {
  // Carries a refusal out of the lambda, whose own error type is for database failures.
  std::optional<NotetakerError> refusal;
  auto read = repository.with_connection([&](Connection& c) -> StoreResult<SummarySource> {
    SummarySource source;
    auto note = c.query_row(kSummaryRequestNoteSql, {sql_text(note_id)}, read_revisions);
    if (!note) {
      if (note.error().is_no_rows()) refusal = NotetakerError::not_found;
      return unexpected(note.error());
    }
    source.note = std::move(*note);
    if (source.note.summary_edited && !replace_edited) {
      refusal = NotetakerError::edited_summary;
      return source;
    }
    auto pending = c.query_row(kCountChunksSql, {sql_text(note_id)},
                               [](Statement& row) { return row.column_int64(0); });
    if (!pending) return unexpected(pending.error());
    if (*pending > 0) {
      refusal = NotetakerError::speech_failed;
      return source;
    }
    auto rows = c.query_each(kSummaryTranscriptSql, {sql_text(note_id)},
                             [&](Statement& row) -> StoreResult<void> {
                               auto kind = row.column_text(0);
                               if (!kind) return unexpected(kind.error());
                               auto text = row.column_text(1);
                               if (!text) return unexpected(text.error());
                               source.transcript.add(*kind, *text);
                               return {};
                             });
    if (!rows) return unexpected(rows.error());
    // Gap lines alone do not count: a transcript of "Capture gap:" and blank rows is refused
    // although its text is not empty.
    if (!source.transcript.spoken()) refusal = NotetakerError::empty_transcript;
    return source;
  });
  // Tested before read: a missing note sets refusal and also fails the read, and the other order
  // would answer storage for it.
  if (refusal) return unexpected(*refusal);
  if (!read) return unexpected(NotetakerError::storage);
  return std::move(*read);
}

}  // namespace

namespace {
constexpr EnumNames<NotetakerSummaryAvailability, NotetakerSummaryAvailability::unavailable>
    kAvailabilityNames{"available", "not_enabled", "device_not_eligible", "model_not_ready",
                       "unavailable"};
}  // namespace

std::string_view availability_name(NotetakerSummaryAvailability availability) {
  return kAvailabilityNames.name(availability);
}

std::span<const std::string_view> availability_names() { return kAvailabilityNames.names(); }

void write_value(json::Writer& w, NotetakerSummaryAvailability availability) {
  w.string(availability_name(availability));
}

NotetakerSummaryAvailability summary_availability_of(std::int32_t code) {
  switch (code) {
    case ZARQO_SUMMARY_SUCCESS:
      return NotetakerSummaryAvailability::available;
    case ZARQO_SUMMARY_NOT_ENABLED:
      return NotetakerSummaryAvailability::not_enabled;
    case ZARQO_SUMMARY_DEVICE_NOT_ELIGIBLE:
      return NotetakerSummaryAvailability::device_not_eligible;
    case ZARQO_SUMMARY_MODEL_NOT_READY:
      return NotetakerSummaryAvailability::model_not_ready;
    default:
      return NotetakerSummaryAvailability::unavailable;
  }
}

NotetakerSummaryAvailability get_notetaker_summary_availability() {
  return summary_availability_of(zarqo_notetaker_summary_availability());
}

// A gap's own text is ignored, so "Recording resumed" does not reach the transcript. The rows
// ("microphone", " hi ") and ("gap", "Recording resumed") give "Microphone: hi", a line feed,
// "Capture gap:" and a line feed.
void SummaryTranscript::add(std::string_view source, std::string_view text) {
  if (source == "gap") {
    text_ += "Capture gap:\n";
    return;
  }
  const std::string_view spoken = unicode::trim(text);
  if (spoken.empty()) return;
  text_ += source == "microphone" ? "Microphone" : "System audio";
  text_ += ": ";
  text_ += spoken;
  text_ += '\n';
  spoken_ = true;
}

NotetakerResult<NotetakerSnapshot> start_summary(
    const std::shared_ptr<NotetakerCoordinator>& coordinator, std::string_view note_id,
    bool replace_edited, std::int64_t expected_revision) {
  NotetakerCoordinator& c = *coordinator;
  // Held to the end of the function, so no other operation that takes it can slip in between the
  // busy check and the change of phase.
  PoisonableLock operation(c.operation_lock);
  if (!operation) return unexpected(NotetakerError::busy);
  if (auto ready = ensure_not_busy(c); !ready) return unexpected(ready.error());
  auto source = read_summary_source(c.repository, note_id, replace_edited);
  if (!source) return unexpected(source.error());
  const NoteRevisions& note = source->note;
  if (note.edit_revision != expected_revision) return unexpected(NotetakerError::stale_result);
  // The database lock was let go after the read, so a save may have come in between. The update
  // depends on both revisions, so in that case the note is not marked.
  if (auto marked =
          set_summary_status_if_current(c.repository, note_id, note.transcript_revision,
                                        note.edit_revision, NotetakerSummaryStatus::generating);
      !marked) {
    return unexpected(marked.error());
  }
  std::uint64_t generation = 0;
  {
    // The block ends before the events, the thread start and the snapshot, so this function does
    // not hold the state lock across them.
    PoisonableLock lock(c.meeting_state_lock);
    if (!lock) return unexpected(NotetakerError::busy);
    MeetingState& s = c.meeting_state;
    // Raised first, then copied: from 4, the state and the job both get 5, and a later rise shows
    // that the job is outdated.
    generation = ++s.generation;
    s.note_id = std::string(note_id);
    s.phase = NotetakerPhase::processing;
    s.error.reset();
  }
  c.events->changed(note_id);
  emit_state(c);
  // Comes after the state change, so the writer finds its own generation in place. The job gets
  // its own copy of the note id and shares the coordinator, as the thread can outlast this call.
  spawn_summary_thread(SummaryJob{source->transcript.text(), note.locale, std::string(note_id),
                                  coordinator, note.transcript_revision, note.edit_revision,
                                  generation});
  return snapshot(c);
}

NotetakerResult<NotetakerSummaryAvailability> summary_availability_command(
    const std::string& window) {
  if (auto caller = check_caller_window(window); !caller) return unexpected(caller.error());
  return get_notetaker_summary_availability();
}

NotetakerResult<NotetakerSnapshot> generate_summary_command(
    const std::string& window, const std::shared_ptr<NotetakerCoordinator>& coordinator,
    const std::string& id, bool replace_edited, std::int64_t expected_revision) {
  // A refused window is turned away before start_summary takes a lock or reads the note.
  if (auto caller = check_caller_window(window); !caller) return unexpected(caller.error());
  return start_summary(coordinator, id, replace_edited, expected_revision);
}

}  // namespace corvane::notetaker
