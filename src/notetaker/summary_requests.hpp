// Summary requests: whether the on-device summary can be made at all, and the start of one
// summary for a note.
//
// A request checks that the note can be summarised now (nothing records, the user's own summary
// is only replaced when asked, no audio of the note waits for transcription, the transcript has
// spoken text, the page showed the current edit revision), builds the plain-text transcript,
// marks the summary "generating" by a compare-and-set on both revisions, switches the
// note-taker to phase processing under a new generation and starts the summary writer. It holds
// `operation_lock` throughout; the database lock only for the reads and the compare-and-set.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/enum_description.hpp"
#include "base/json_writer.hpp"
#include "notetaker/coordinator.hpp"
#include "notetaker/records.hpp"
#include "notetaker/summary_writer.hpp"

namespace corvane::notetaker {

// The codes are the order.
enum class NotetakerSummaryAvailability : std::uint8_t {
  available,
  not_enabled,
  device_not_eligible,
  model_not_ready,
  unavailable,
};
std::string_view availability_name(NotetakerSummaryAvailability availability);
// Every enumerator's name, in the enumeration's order.
std::span<const std::string_view> availability_names();
inline auto describe_enum(records::Type<NotetakerSummaryAvailability>) {
  return records::enumeration<NotetakerSummaryAvailability>("NotetakerSummaryAvailability",
                                                            availability_names());
}
void write_value(json::Writer& w, NotetakerSummaryAvailability availability);

// The availability of an engine code: 0 available, 3 not enabled, 4 device not eligible, 5 model
// not ready, anything else unavailable.
NotetakerSummaryAvailability summary_availability_of(std::int32_t code);

// Asks the summary engine; never fails.
NotetakerSummaryAvailability get_notetaker_summary_availability();

// The transcript the engine summarises, built row by row from (source, text) in the order of
// start time, source and id: a gap gives "Capture gap:" and a line feed; any other row with text
// left after trimming White_Space gives its label ("Microphone" for "microphone", "System audio"
// for every other source), ": ", the trimmed text and a line feed.
class SummaryTranscript {
 public:
  void add(std::string_view source, std::string_view text);
  const std::string& text() const { return text_; }
  // Whether some row gave a spoken line.
  bool spoken() const { return spoken_; }

 private:
  std::string text_;
  bool spoken_ = false;
};

// Starts a summary of the note. Answers the snapshot taken once the request was accepted (phase
// processing, this note). Errors, checked in this order, each leaving everything unchanged:
// "busy" (a lock poisoned, a capture claim held, or the phase starting, recording, stopping,
// paused or processing), "not_found", "storage", "edited_summary" (the user wrote the summary
// and replace_edited is false), "speech_failed" (audio of the note waits for transcription),
// "empty_transcript", "stale_result" (expected_revision is not the note's edit revision, or
// the note changed before it could be marked). A poisoned meeting state lock found after the
// note was marked "generating" answers "busy" and leaves the mark.
NotetakerResult<NotetakerSnapshot> start_summary(
    const std::shared_ptr<NotetakerCoordinator>& coordinator, std::string_view note_id,
    bool replace_edited, std::int64_t expected_revision);

// The two commands' bodies: the caller check, then the request.
NotetakerResult<NotetakerSummaryAvailability> summary_availability_command(
    const std::string& window);
NotetakerResult<NotetakerSnapshot> generate_summary_command(
    const std::string& window, const std::shared_ptr<NotetakerCoordinator>& coordinator,
    const std::string& id, bool replace_edited, std::int64_t expected_revision);

inline constexpr std::string_view kSummaryRequestNoteSql =
    "SELECT transcript_revision,edit_revision,summary_edited,locale FROM notetaker_notes WHERE "
    "id=?1";
inline constexpr std::string_view kSummaryTranscriptSql =
    "SELECT source,text FROM notetaker_segments WHERE note_id=?1 ORDER BY start_ms,source,id";

// Every statement of a summary request and its writer.
inline constexpr std::array<std::string_view, 4> kSummarySqlTexts = {
    kSummaryRequestNoteSql,
    kSummaryTranscriptSql,
    kSetSummaryStatusIfCurrentSql,
    kStoreSummarySql,
};

}  // namespace corvane::notetaker
