// The note-taker's commands as the notetaker and hub pages call them: reading and changing notes,
// retrying or discarding audio that waits for transcription, starting, pausing and stopping a
// recording, and opening the desktop's sound settings; with the guards that every command (and
// the summary request) shares.
//
// Every command first checks the calling window: only "notetaker" and "hub" may call, any other
// caller is answered "busy" and nothing changes. The synchronous ones do all their work before
// they answer, on the thread that dispatches commands; the recording ones block (a start prepares
// the locale) and run on the blocking pool. Locks are taken in the coordinator's order:
// `operation_lock`, then the meeting state lock, then the database lock inside the store; the
// events of a change go out while `operation_lock` is still held, so a later operation on the
// same note sees them in order.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_decode.hpp"
#include "base/record_description.hpp"
#include "notetaker/caller_check.hpp"
#include "notetaker/coordinator.hpp"
#include "platform/platform.hpp"

namespace corvane::notetaker {

inline constexpr std::size_t kMaxTitleCharacters = 200;

// An edit from a page: null fields are left as stored. The JSON form is the object of the five
// keys (id and expected_revision required, an absent text key counts as null, other keys are
// ignored) or an array of the five values in that order.
struct NotetakerNoteInput {
  std::string id;
  std::int64_t expected_revision = 0;
  std::optional<std::string> title;
  std::optional<std::string> thoughts;
  std::optional<std::string> summary;
};
// Its type at the command boundary is made from this (base/record_description.hpp); its reader
// is read_note_input, which takes the array form too.
inline auto describe_record(records::Type<NotetakerNoteInput>) {
  using R = NotetakerNoteInput;
  return records::record<R>("NotetakerNoteInput", records::member("id", &R::id),
                            records::member("expected_revision", &R::expected_revision),
                            records::member("title", &R::title),
                            records::member("thoughts", &R::thoughts),
                            records::member("summary", &R::summary));
}
json::Read<NotetakerNoteInput> read_note_input(const json::Value& value);

// The stored form of a title: trimmed of Unicode White_Space, "Untitled meeting" when nothing
// is left, else its first 200 scalar values.
std::string normalize_title(std::string_view title);

// ---- Guards ----

// "busy" while a capture holds the microphone or the phase is starting, recording, stopping,
// paused or processing (or the meeting state lock is poisoned). Changes nothing.
NotetakerResult<void> ensure_not_busy(NotetakerCoordinator& coordinator);
// "busy" when that note is the one being captured or worked on (or the lock is poisoned); another
// live note does not matter. Changes nothing.
NotetakerResult<void> ensure_note_not_live(NotetakerCoordinator& coordinator,
                                           std::string_view note_id);
// select_note under `operation_lock` ("busy" when it is poisoned).
NotetakerResult<NotetakerNote> select_note_locked(NotetakerCoordinator& coordinator,
                                                  std::string_view note_id);

// ---- Note commands (synchronous) ----

NotetakerResult<NotetakerSnapshot> get_notetaker_snapshot(const std::string& window,
                                                          NotetakerCoordinator& coordinator);
// The matching notes, newest change first (the empty query: every note); a note that vanishes
// between the search and its load fails the whole list with the load's code.
NotetakerResult<std::vector<NotetakerNote>> list_notetaker_notes(const std::string& window,
                                                                 NotetakerCoordinator& coordinator,
                                                                 const std::string& query);
// A new note, made current; "busy" while a capture is live or the note-taker is working.
NotetakerResult<NotetakerNote> create_notetaker_note(const std::string& window,
                                                     NotetakerCoordinator& coordinator);
NotetakerResult<NotetakerNote> get_notetaker_note(const std::string& window,
                                                  NotetakerCoordinator& coordinator,
                                                  const std::string& id);
// Makes the note current; announces it and publishes the state.
NotetakerResult<NotetakerNote> select_notetaker_note(const std::string& window,
                                                     NotetakerCoordinator& coordinator,
                                                     const std::string& id);
// The compare-and-set save: "stale_result" when the note's revision is not the expected one,
// "not_found" when it is gone, "busy" for a summary of the note being recorded or processed.
NotetakerResult<NotetakerNote> save_notetaker_note(const std::string& window,
                                                   NotetakerCoordinator& coordinator,
                                                   const NotetakerNoteInput& input);
// Deletes the note's rows, then its audio files (set-aside chunks included), then clears it as
// the current note and sends the events; "busy" while the start's chunk recovery still runs. Once
// the rows are gone every step runs: a failed file removal is answered
// ("audio_cleanup_failed") after the state and the events went out, and a later recovery removes
// what is left. A missing note succeeds.
NotetakerResult<void> delete_notetaker_note(const std::string& window,
                                            NotetakerCoordinator& coordinator,
                                            const std::string& id);
// As delete, but the note and its transcript stay: its waiting chunks are retired unheard.
NotetakerResult<void> discard_notetaker_audio(const std::string& window,
                                              NotetakerCoordinator& coordinator,
                                              const std::string& id);
// Queues the note's waiting chunks for transcription again (phase processing until the last is
// committed) on a thread of its own; without any, clears a shown "audio_cleanup_failed". "busy"
// while the start's chunk recovery still runs.
NotetakerResult<NotetakerSnapshot> retry_notetaker_transcription(
    const std::string& window, const std::shared_ptr<NotetakerCoordinator>& coordinator,
    const std::string& id);
// Opens the desktop's sound settings with the run's opener: "capture_failed" when the run has
// none, the desktop has no sound settings or they could not be started.
NotetakerResult<void> open_notetaker_audio_settings(const std::string& window,
                                                    const platform::Platform& platform);

// ---- Recording commands (blocking bodies) ----

NotetakerResult<NotetakerSnapshot> start_notetaker_note(
    const std::string& window, const std::shared_ptr<NotetakerCoordinator>& coordinator,
    const std::string& id);
NotetakerResult<NotetakerSnapshot> pause_notetaker_note(const std::string& window,
                                                        NotetakerCoordinator& coordinator);
NotetakerResult<NotetakerSnapshot> stop_notetaker_note(const std::string& window,
                                                       NotetakerCoordinator& coordinator);

}  // namespace corvane::notetaker
