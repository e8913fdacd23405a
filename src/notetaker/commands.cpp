/*
 * Turns page requests into changes of stored notes, meeting state and events. After the window
 * check, create, save, delete, discard and retry hold operation_lock from their guard to their
 * last store change, while a guard holds the meeting state lock just long enough to read the phase
 * and the capture claim. Delete and discard share one path that commits the rows before it touches
 * the files. A retry marks the state as processing and leaves the queueing to a detached thread.
 * Starting, pausing and stopping are passed on to the capture functions.
 */
#include "notetaker/commands.hpp"

#include <nlohmann/json.hpp>
#include <utility>

#include "notetaker/chunk_files.hpp"
#include "notetaker/chunk_threads.hpp"
#include "notetaker/recording.hpp"
#include "notetaker/recovery.hpp"
#include "notetaker/store.hpp"
#include "unicode/utf8.hpp"
#include "unicode/white_space.hpp"

namespace corvane::notetaker {
namespace {

constexpr std::string_view kUntitledMeeting = "Untitled meeting";

// Leaves out idle and error. A paused note therefore still counts as worked on, while a note shown
// with an error can be retried, discarded or deleted.
bool works_on_a_note(NotetakerPhase phase) {
  return phase == NotetakerPhase::starting || phase == NotetakerPhase::recording ||
         phase == NotetakerPhase::stopping || phase == NotetakerPhase::paused ||
         phase == NotetakerPhase::processing;
}

// An absent key and a JSON null both give an empty optional, which a save takes as "leave the
// field alone". An empty string is a value of its own and does replace the stored text.
json::Read<std::optional<std::string>> read_optional_text(const json::Value* value) {
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  auto text = json::read_string(*value);
  if (!text) return unexpected(text.error());
  return std::optional<std::string>(std::move(*text));
}

// The five fields in their order, each null when absent.
json::Read<NotetakerNoteInput> read_fields(const json::Value* id, const json::Value* revision,
                                           const json::Value* title, const json::Value* thoughts,
                                           const json::Value* summary) {
  // Fields are checked in order and the first fault is the one answered: without an id, a
  // malformed revision is not reported.
  NotetakerNoteInput input;
  if (id == nullptr) return unexpected(json::missing_field("id"));
  auto id_text = json::read_string(*id);
  if (!id_text) return unexpected(id_text.error());
  input.id = std::move(*id_text);
  if (revision == nullptr) return unexpected(json::missing_field("expected_revision"));
  auto expected_revision = json::read_i64(*revision);
  if (!expected_revision) return unexpected(expected_revision.error());
  input.expected_revision = *expected_revision;
  for (auto [value, field] : {std::pair{title, &input.title}, std::pair{thoughts, &input.thoughts},
                              std::pair{summary, &input.summary}}) {
    auto text = read_optional_text(value);
    if (!text) return unexpected(text.error());
    *field = std::move(*text);
  }
  return input;
}

// Steps 5 to 8 of a delete or a discard, once the note's rows are committed: the files, then the
// meeting state and the events, whatever the removals answered.
NotetakerResult<void> finish_removal(NotetakerCoordinator& c, const std::string& id,
                                     const std::vector<std::string>& file_names, DeleteMode mode) {
  // Keeps the first failure only. The rows are already gone, so one file that cannot be removed
  // must not stop the removal of the others.
  std::optional<NotetakerError> failed;
  for (const std::string& name : file_names) {
    // A stored name that fails the check never reaches the file removal, and skipping it does not
    // count as a failure.
    if (!is_safe_chunk_file_name(name)) continue;
    if (auto removed = remove_chunk_files(c.audio_dir, name); !removed && !failed) {
      failed = removed.error();
    }
  }
  if (auto removed = remove_note_audio(c.audio_dir, id); !removed && !failed) {
    failed = removed.error();
  }
  {
    // Held for this block only: emit_state below takes the same lock through snapshot.
    PoisonableLock lock(c.meeting_state_lock);
    if (!lock) return unexpected(NotetakerError::busy);
    MeetingState& s = c.meeting_state;
    // The state of another current note stays as it is. For this note both modes end in idle
    // without an error, but a discard keeps it current with its elapsed time.
    if (s.note_id == id) {
      if (mode == DeleteMode::delete_note) {
        s.note_id.reset();
        s.elapsed_ms = 0;
      }
      s.phase = NotetakerPhase::idle;
      s.error.reset();
    }
  }
  // Sent even when a file removal failed, since the rows did change; the failure is answered
  // afterwards.
  c.events->changed(id);
  emit_state(c);
  if (failed) return unexpected(*failed);
  return {};
}

// The common path of delete and discard. The guard runs under operation_lock, so no other
// operation that takes this lock can begin between the check and the removal.
NotetakerResult<void> remove_note_rows(NotetakerCoordinator& c, const std::string& id,
                                       DeleteMode mode) {
  // The start's pass over the chunk files is still running.
  if (!c.recovery_gate.is_open()) return unexpected(NotetakerError::busy);
  PoisonableLock operation(c.operation_lock);
  if (!operation) return unexpected(NotetakerError::busy);
  if (auto free = ensure_note_not_live(c, id); !free) return free;
  // Chunk files that no row knows yet are registered, so that their names come back below.
  (void)recover_chunk_files(c.audio_dir, c.repository, id);
  // A failed recovery above does not stop the removal: the rows already stored still give their
  // file names, and finish_removal also clears audio by note id.
  auto names = delete_note_rows(c.repository, id, mode);
  if (!names) return unexpected(names.error());
  return finish_removal(c, id, *names, mode);
}

}  // namespace

// The array form needs all five places, with null for a text that stays: ["n1", 3, null, "text",
// null] reads the same as an object with id "n1", expected_revision 3 and thoughts "text". An
// array of four is refused, although the object form may omit the summary.
json::Read<NotetakerNoteInput> read_note_input(const json::Value& value) {
  if (value.is_array()) {
    if (value.size() != 5) {
      return unexpected(json::invalid_value(value, "struct NotetakerNoteInput with 5 elements"));
    }
    return read_fields(&value[0], &value[1], &value[2], &value[3], &value[4]);
  }
  if (!value.is_object()) return unexpected(json::invalid_type(value, "struct NotetakerNoteInput"));
  auto member = [&value](const char* key) -> const json::Value* {
    auto found = value.find(key);
    return found == value.end() ? nullptr : &*found;
  };
  return read_fields(member("id"), member("expected_revision"), member("title"), member("thoughts"),
                     member("summary"));
}

// Trims before it cuts, so leading blanks do not use up the limit: three spaces and 250 letters
// become the first 200 letters. The cut counts scalar values, not bytes, so a multi-byte character
// is not split.
std::string normalize_title(std::string_view title) {
  std::string_view trimmed = unicode::trim(title);
  if (trimmed.empty()) return std::string(kUntitledMeeting);
  return std::string(unicode::first_scalars(trimmed, kMaxTitleCharacters));
}

// Looks at the whole note-taker, whichever note is current. The claim is tested beside the phase,
// so a claim still held blocks even in idle or error. The lock is released on return, so callers
// hold operation_lock to keep the answer useful.
NotetakerResult<void> ensure_not_busy(NotetakerCoordinator& c) {
  PoisonableLock lock(c.meeting_state_lock);
  if (!lock) return unexpected(NotetakerError::busy);
  if (c.meeting_state.capture_claim || works_on_a_note(c.meeting_state.phase)) {
    return unexpected(NotetakerError::busy);
  }
  return {};
}

// Both the note and the activity must match: while note A records, B passes, and A passes too once
// its phase is idle or error and the claim is released. With no current note, every id passes.
NotetakerResult<void> ensure_note_not_live(NotetakerCoordinator& c, std::string_view note_id) {
  PoisonableLock lock(c.meeting_state_lock);
  if (!lock) return unexpected(NotetakerError::busy);
  MeetingState& s = c.meeting_state;
  if (s.note_id == note_id && (works_on_a_note(s.phase) || s.capture_claim)) {
    return unexpected(NotetakerError::busy);
  }
  return {};
}

// For callers that do not hold operation_lock yet. create_notetaker_note already holds it and so
// calls select_note directly.
NotetakerResult<NotetakerNote> select_note_locked(NotetakerCoordinator& c,
                                                  std::string_view note_id) {
  PoisonableLock operation(c.operation_lock);
  if (!operation) return unexpected(NotetakerError::busy);
  return select_note(c, note_id);
}

// Publishes nothing. Unlike the guards, which answer "busy", snapshot aborts the process when the
// meeting state lock is poisoned.
NotetakerResult<NotetakerSnapshot> get_notetaker_snapshot(const std::string& window,
                                                          NotetakerCoordinator& c) {
  if (auto caller = check_caller_window(window); !caller) return unexpected(caller.error());
  return snapshot(c);
}

NotetakerResult<std::vector<NotetakerNote>> list_notetaker_notes(const std::string& window,
                                                                 NotetakerCoordinator& c,
                                                                 const std::string& query) {
  if (auto caller = check_caller_window(window); !caller) return unexpected(caller.error());
  // The search and the loads are separate store calls made without operation_lock, so a delete can
  // come between them.
  auto ids = search_note_ids(c.repository, query);
  if (!ids) return unexpected(ids.error());
  std::vector<NotetakerNote> notes;
  notes.reserve(ids->size());
  for (const std::string& id : *ids) {
    auto note = load_note(c.repository, id);
    if (!note) return unexpected(note.error());
    notes.push_back(std::move(*note));
  }
  return notes;
}

NotetakerResult<NotetakerNote> create_notetaker_note(const std::string& window,
                                                     NotetakerCoordinator& c) {
  if (auto caller = check_caller_window(window); !caller) return unexpected(caller.error());
  PoisonableLock operation(c.operation_lock);
  if (!operation) return unexpected(NotetakerError::busy);
  // Checked before the insert, so a refused call leaves no stray note behind.
  if (auto free = ensure_not_busy(c); !free) return unexpected(free.error());
  auto note = create_note(c.repository);
  if (!note) return unexpected(note.error());
  // A failed selection leaves the new note stored.
  return select_note(c, note->id);
}

NotetakerResult<NotetakerNote> get_notetaker_note(const std::string& window,
                                                  NotetakerCoordinator& c, const std::string& id) {
  if (auto caller = check_caller_window(window); !caller) return unexpected(caller.error());
  return load_note(c.repository, id);
}

NotetakerResult<NotetakerNote> select_notetaker_note(const std::string& window,
                                                     NotetakerCoordinator& c,
                                                     const std::string& id) {
  if (auto caller = check_caller_window(window); !caller) return unexpected(caller.error());
  return select_note_locked(c, id);
}

NotetakerResult<NotetakerNote> save_notetaker_note(const std::string& window,
                                                   NotetakerCoordinator& c,
                                                   const NotetakerNoteInput& input) {
  if (auto caller = check_caller_window(window); !caller) return unexpected(caller.error());
  PoisonableLock operation(c.operation_lock);
  if (!operation) return unexpected(NotetakerError::busy);
  // A title or thoughts edit is fine while the note records; its summary is not.
  if (input.summary) {
    // Paused and processing refuse a summary as well, not just recording.
    if (auto free = ensure_note_not_live(c, input.id); !free) return unexpected(free.error());
  }
  // Stays empty when no title was sent, so that normalize_title does not turn a missing title into
  // "Untitled meeting".
  std::optional<std::string> title;
  if (input.title) title = normalize_title(*input.title);
  auto changed = save_note(c.repository, input.id, title, input.thoughts, input.summary,
                           input.expected_revision);
  if (!changed) return unexpected(NotetakerError::storage);
  // Loaded even when no row changed, because the load tells the two reasons apart. With expected
  // revision 4 and stored revision 5 the count is 0 and the load succeeds, so the answer is
  // stale_result; if the load fails, it is not_found.
  auto note = load_note(c.repository, input.id);
  if (*changed == 0) {
    return unexpected(note ? NotetakerError::stale_result : NotetakerError::not_found);
  }
  if (!note) return unexpected(note.error());
  c.events->changed(input.id);
  return note;
}

NotetakerResult<void> delete_notetaker_note(const std::string& window, NotetakerCoordinator& c,
                                            const std::string& id) {
  if (auto caller = check_caller_window(window); !caller) return caller;
  return remove_note_rows(c, id, DeleteMode::delete_note);
}

NotetakerResult<void> discard_notetaker_audio(const std::string& window, NotetakerCoordinator& c,
                                              const std::string& id) {
  if (auto caller = check_caller_window(window); !caller) return caller;
  return remove_note_rows(c, id, DeleteMode::discard_audio);
}

NotetakerResult<NotetakerSnapshot> retry_notetaker_transcription(
    const std::string& window, const std::shared_ptr<NotetakerCoordinator>& coordinator,
    const std::string& id) {
  if (auto caller = check_caller_window(window); !caller) return unexpected(caller.error());
  NotetakerCoordinator& c = *coordinator;
  if (!c.recovery_gate.is_open()) return unexpected(NotetakerError::busy);
  PoisonableLock operation(c.operation_lock);
  if (!operation) return unexpected(NotetakerError::busy);
  // Any live note blocks a retry, not just this one: captures and retries share a single phase,
  // current note and generation.
  if (auto free = ensure_not_busy(c); !free) return unexpected(free.error());
  // Registers chunk files that have no row yet, so that the list below includes them. Unlike in a
  // delete, a failure here ends the command, before the state has changed.
  if (auto recovered = recover_chunk_files(c.audio_dir, c.repository, id); !recovered) {
    return unexpected(recovered.error());
  }
  auto pending = list_pending_chunks(c.repository, id);
  if (!pending) return unexpected(pending.error());
  if (pending->empty()) {
    {
      PoisonableLock lock(c.meeting_state_lock);
      if (!lock) return unexpected(NotetakerError::busy);
      MeetingState& s = c.meeting_state;
      // With nothing left to transcribe, only this note's cleanup error is cleared. Any other
      // error stays shown, and the state is published either way.
      if (s.note_id == id && s.error == NotetakerError::audio_cleanup_failed) {
        s.phase = NotetakerPhase::idle;
        s.error.reset();
      }
    }
    return emit_state(c);
  }
  std::uint64_t generation = 0;
  {
    PoisonableLock lock(c.meeting_state_lock);
    if (!lock) return unexpected(NotetakerError::busy);
    MeetingState& s = c.meeting_state;
    // A new number separates this retry from earlier work: when it goes from 4 to 5, a chunk
    // failure reported late for 4 no longer matches and is ignored.
    generation = ++s.generation;
    s.note_id = id;
    s.phase = NotetakerPhase::processing;
    s.error.reset();
  }
  // Taken before the feeder runs, so the answer shows the retry under way.
  NotetakerSnapshot answer = emit_state(c);
  // The feeder waits for room in the bounded commit channel, which would otherwise block the
  // thread that dispatches commands. Its shared pointer keeps the coordinator alive until the last
  // chunk and the end marker are handled.
  spawn_detached([coordinator, chunks = std::move(*pending), generation]() mutable {
    requeue_pending_chunks(*coordinator, std::move(chunks), generation);
  });
  return answer;
}

NotetakerResult<void> open_notetaker_audio_settings(const std::string& window,
                                                    const platform::Platform& platform) {
  if (auto caller = check_caller_window(window); !caller) return caller;
  if (!platform.opener) return unexpected(NotetakerError::capture_failed);
  if (!platform.opener->open_settings(platform::SettingsPane::sound)) {
    return unexpected(NotetakerError::capture_failed);
  }
  return {};
}

NotetakerResult<NotetakerSnapshot> start_notetaker_note(
    const std::string& window, const std::shared_ptr<NotetakerCoordinator>& coordinator,
    const std::string& id) {
  if (auto caller = check_caller_window(window); !caller) return unexpected(caller.error());
  return start_capture(coordinator, id);
}

NotetakerResult<NotetakerSnapshot> pause_notetaker_note(const std::string& window,
                                                        NotetakerCoordinator& c) {
  if (auto caller = check_caller_window(window); !caller) return unexpected(caller.error());
  // Differs from stop only in the phase passed: the guards treat paused as work on the note and
  // idle as free.
  return end_capture(c, NotetakerPhase::paused);
}

NotetakerResult<NotetakerSnapshot> stop_notetaker_note(const std::string& window,
                                                       NotetakerCoordinator& c) {
  if (auto caller = check_caller_window(window); !caller) return unexpected(caller.error());
  return end_capture(c, NotetakerPhase::idle);
}

}  // namespace corvane::notetaker
