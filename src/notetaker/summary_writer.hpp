// The summary writer: the background thread of one summary request. It asks the summary engine
// for the note's highlights, stores them only when neither the transcript nor the note's edits
// changed since the request (a compare-and-set on both revisions), records a failure as the
// note's summary status otherwise, ends the processing phase when no later request took the
// note-taker over, and announces the note and the state.
//
// The writer holds the repository lock only around each update and the meeting state lock only
// to end the phase, never both, and never `operation_lock`.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "notetaker/coordinator.hpp"
#include "notetaker/records.hpp"
#include "notetaker/store.hpp"
#include "store/repository.hpp"

namespace corvane::notetaker {

// Everything one summary thread is given; it owns all of it.
struct SummaryJob {
  std::string transcript;
  // The note's locale, the engine's language.
  std::string language;
  std::string note_id;
  // Kept alive until the job ends.
  std::shared_ptr<NotetakerCoordinator> coordinator;
  std::int64_t transcript_revision = 0;
  std::int64_t edit_revision = 0;
  // The generation the request gave the meeting state.
  std::uint64_t generation = 0;
};

// Sets the note's summary status only while both revisions are still the given ones:
// "stale_result" when no row matched (the note changed or is gone), "storage" on a failure.
NotetakerResult<void> set_summary_status_if_current(const store::Repository& repository,
                                                    std::string_view note_id,
                                                    std::int64_t transcript_revision,
                                                    std::int64_t edit_revision,
                                                    NotetakerSummaryStatus status);

// The thread body: runs the job to its end (see above). Blocks while the engine works.
void summary_writer(SummaryJob job);

// Starts summary_writer on a new detached thread; a thread that cannot be started ends the
// process with "failed to spawn thread".
void spawn_summary_thread(SummaryJob job);

inline constexpr std::string_view kSetSummaryStatusIfCurrentSql =
    "UPDATE notetaker_notes SET summary_status=?4 WHERE id=?1 AND transcript_revision=?2 AND "
    "edit_revision=?3";
inline constexpr std::string_view kStoreSummarySql =
    "UPDATE notetaker_notes SET summary=?4,summary_status='ready',summary_edited=0,"
    "edit_revision=edit_revision+1,updated_at=" CORVANE_NOTETAKER_NOW_MS
    " WHERE id=?1 AND transcript_revision=?2 AND edit_revision=?3";

}  // namespace corvane::notetaker
