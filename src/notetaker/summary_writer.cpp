/*
 * Carries one summary job from the engine call to the final announcement. Whatever step fails
 * leaves its error in one optional, and that value alone then picks the note's status, the meeting
 * phase and the meeting error. Both updates match on the note id and the two revisions, so a count
 * of zero changed rows is how a lost race shows. The row is written before the phase ends and the
 * events go out, so a listener that reads the note on the event comes after those writes.
 */
#include "notetaker/summary_writer.hpp"

#include <optional>
#include <utility>

#include "unicode/white_space.hpp"

namespace corvane::notetaker {
namespace {

using store::Connection;
using store::sql_int;
using store::sql_text;
using store::StoreResult;

// The compare-and-set store of a summary; "stale_result" when the note changed meanwhile.
NotetakerResult<void> store_summary(const SummaryJob& job, const std::string& summary) {
  // The statement also raises edit_revision, so of two jobs started from the same revisions only
  // one can store: the first turns edit_revision 4 into 5, and the second, still asking for 4,
  // changes no row.
  auto changed =
      job.coordinator->repository.with_connection([&](Connection& c) -> StoreResult<std::int64_t> {
        return c.execute_statement(kStoreSummarySql,
                                   {sql_text(job.note_id), sql_int(job.transcript_revision),
                                    sql_int(job.edit_revision), sql_text(summary)});
      });
  if (!changed) return unexpected(NotetakerError::storage);
  if (*changed == 0) return unexpected(NotetakerError::stale_result);
  return {};
}

// Splits the errors between the two failure statuses; anything not listed, storage and
// stale_result included, counts as failed.
bool means_unavailable(NotetakerError error) {
  return error == NotetakerError::summary_unavailable ||
         error == NotetakerError::summary_not_enabled ||
         error == NotetakerError::summary_device_not_eligible ||
         error == NotetakerError::summary_model_not_ready;
}

}  // namespace

NotetakerResult<void> set_summary_status_if_current(const store::Repository& repository,
                                                    std::string_view note_id,
                                                    std::int64_t transcript_revision,
                                                    std::int64_t edit_revision,
                                                    NotetakerSummaryStatus status) {
  auto changed = repository.with_connection([&](Connection& c) -> StoreResult<std::int64_t> {
    // Unlike the summary update, this one leaves edit_revision alone, so a status write does not
    // make a running job stale.
    return c.execute_statement(kSetSummaryStatusIfCurrentSql,
                               {sql_text(note_id), sql_int(transcript_revision),
                                sql_int(edit_revision), sql_text(summary_status_name(status))});
  });
  if (!changed) return unexpected(NotetakerError::storage);
  if (*changed == 0) return unexpected(NotetakerError::stale_result);
  return {};
}

void summary_writer(SummaryJob job) {
  NotetakerCoordinator& c = *job.coordinator;
  std::optional<NotetakerError> outcome;
  auto summary = c.summarizer.summarize(job.transcript, job.language);
  if (!summary) {
    outcome = summary.error();
  } else if (unicode::trim(*summary).empty()) {
    // A blank answer is a failure, so it is not stored as a ready summary over the one the note
    // has.
    outcome = NotetakerError::summary_failed;
  } else if (auto stored = store_summary(job, *summary); !stored) {
    outcome = stored.error();
  }
  if (outcome) {
    const NotetakerSummaryStatus status = means_unavailable(*outcome)
                                              ? NotetakerSummaryStatus::unavailable
                                              : NotetakerSummaryStatus::failed;
    // A note that changed meanwhile keeps the status its newer write left.
    (void)set_summary_status_if_current(c.repository, job.note_id, job.transcript_revision,
                                        job.edit_revision, status);
  }
  // The lock ends with this if, before the announcements below. When it cannot be taken, the phase
  // stays as it was and the announcements still go out.
  if (PoisonableLock lock(c.meeting_state_lock);
      lock && c.meeting_state.generation == job.generation) {
    c.meeting_state.phase = outcome ? NotetakerPhase::error : NotetakerPhase::idle;
    c.meeting_state.error = outcome;
  }
  c.events->changed(job.note_id);
  emit_state(c);
}

void spawn_summary_thread(SummaryJob job) {
  // Without mutable the captured job would be const, and the move would copy it, transcript
  // included.
  spawn_detached([job = std::move(job)]() mutable { summary_writer(std::move(job)); });
}

}  // namespace corvane::notetaker
