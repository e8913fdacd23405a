/*
 * Carries captured audio through two queues, each drained by its own thread loop. The writer loop
 * stores a chunk's files and pending row and passes on a commit request; the commit loop has it
 * transcribed, commits the text and removes the files. End markers travel in the same queues, so a
 * recording's end is applied after the chunks queued before it. Failures reach the meeting state
 * only while its generation and note id still match, so a late one cannot mark a newer recording.
 */
#include "notetaker/chunk_threads.hpp"

#include <string>
#include <utility>
#include <variant>

#include "base/uuid.hpp"
#include "notetaker/capture_callbacks.hpp"
#include "notetaker/chunk_files.hpp"
#include "notetaker/chunk_store.hpp"
#include "notetaker/recording.hpp"

namespace corvane::notetaker {

// Notes the error at once but leaves the phase alone; the rest is done by a detached job, so the
// writer loop can go on to its next message. The job holds its own shared_ptr, which keeps the
// coordinator alive until it ends.
void record_writer_failure(const std::shared_ptr<NotetakerCoordinator>& coordinator,
                           const std::string& note_id, std::uint64_t generation,
                           NotetakerError error) {
  if (PoisonableLock lock(coordinator->meeting_state_lock); lock) {
    MeetingState& s = coordinator->meeting_state;
    if (s.generation == generation && s.note_id == note_id) s.error = error;
  }
  spawn_detached(
      [coordinator, generation, error] { writer_failure_job(*coordinator, generation, error); });
}

// The effect depends on the phase: recording ends the capture, stopping and processing keep their
// phase and only gain the error, and any other phase becomes error. A failure from another
// generation or note changes nothing and emits nothing.
void report_chunk_failure(NotetakerCoordinator& coordinator, const std::string& note_id,
                          std::uint64_t generation, NotetakerError error) {
  // Carried out of the locked block, because end_capture and emit_state are called only after the
  // lock is released.
  bool was_recording = false;
  {
    PoisonableLock lock(coordinator.meeting_state_lock);
    if (lock) {
      MeetingState& s = coordinator.meeting_state;
      if (s.generation != generation || s.note_id != note_id) return;
      s.error = error;
      was_recording = s.phase == NotetakerPhase::recording;
      if (!was_recording && s.phase != NotetakerPhase::stopping &&
          s.phase != NotetakerPhase::processing) {
        s.phase = NotetakerPhase::error;
      }
    }
  }
  if (was_recording) (void)end_capture(coordinator, NotetakerPhase::error, error, generation);
  emit_state(coordinator);
}

namespace {

// A symbolic link counts as existing even when its target is missing, as the link itself is
// examined.
bool file_exists_unfollowed(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec)) && !ec;
}

}  // namespace

// Each step relies on the one before, and a failure returns without undoing earlier steps: when
// the WAV fails, the sidecar stays on disk.
NotetakerResult<void> write_captured_chunk(NotetakerCoordinator& c, CapturedChunk captured) {
  PendingNotetakerChunk chunk;
  chunk.id = uuid::new_v7();
  chunk.note_id = captured.note_id;
  chunk.source = captured.source;
  // A sum that wraps would place the chunk anywhere; the validity check refuses it instead.
  chunk.start_ms = captured.offset_ms + captured.start_ms;
  chunk.end_ms = captured.offset_ms + captured.end_ms;
  // An unsigned sum has wrapped exactly when it is below one of its addends: an offset of 2^64 -
  // 1000 plus 1500 gives 500.
  if (chunk.start_ms < captured.offset_ms || chunk.end_ms < captured.offset_ms) {
    return unexpected(NotetakerError::storage);
  }
  chunk.path = chunk.id + ".wav";
  chunk.locale = captured.locale;
  auto sidecar = chunk_sidecar_path(c.audio_dir, chunk.path);
  if (!sidecar) return unexpected(NotetakerError::storage);
  if (!pending_chunk_is_valid(chunk)) return unexpected(NotetakerError::storage);
  if (!write_chunk_sidecar(c.audio_dir, chunk, *sidecar))
    return unexpected(NotetakerError::storage);
  {
    // Moved into this block so that the audio buffer is freed before the database and queue steps.
    const std::vector<float> samples = std::move(captured.samples);
    if (!write_chunk_wav(c.audio_dir / chunk.path, samples)) {
      return unexpected(NotetakerError::storage);
    }
  }
  if (auto registered = register_chunk(c.repository, chunk); !registered) return registered;
  CommitMessage request = CommitRequest{std::move(chunk), captured.generation};
  // Does not wait for room, unlike the end marker. If the request is not taken, the files and the
  // pending row remain.
  if (c.commit_sender.try_send(request) != SendStatus::sent) {
    return unexpected(NotetakerError::speech_failed);
  }
  return {};
}

// A failed transcription or commit leaves the row and files in place, so the chunk can be queued
// again.
void commit_pending_chunk(NotetakerCoordinator& c, const CommitRequest& request) {
  const PendingNotetakerChunk& k = request.chunk;
  const std::filesystem::path wav = c.audio_dir / k.path;
  if (is_safe_chunk_file_name(k.path) && !file_exists_unfollowed(wav)) {
    // Audio that never became durable is a dropped chunk, not a failure of the note.
    auto dropped = drop_chunk(c.repository, k.id);
    if (!dropped) {
      report_chunk_failure(c, k.note_id, request.generation, NotetakerError::storage);
      return;
    }
    // Empty when the row was already gone; then there is no path to remove.
    if (*dropped) (void)remove_chunk_files(c.audio_dir, (*dropped)->path);
    c.events->changed(k.note_id);
    return;
  }
  auto text = c.speech->transcribe(wav, k.locale);
  if (!text) {
    report_chunk_failure(c, k.note_id, request.generation, text.error());
    return;
  }
  // The row may have been discarded during transcription, so commit_chunk looks it up again and
  // the text is dropped if it is gone.
  auto committed = commit_chunk(c.repository, k.id, *text);
  if (!committed) {
    report_chunk_failure(c, k.note_id, request.generation, NotetakerError::storage);
    return;
  }
  if (*committed) {
    // Only after the commit: removing the audio first could lose it with no text stored. A failed
    // removal is reported, but the text stays in the note.
    if (auto removed = remove_chunk_files(c.audio_dir, (*committed)->path); !removed) {
      report_chunk_failure(c, k.note_id, request.generation, removed.error());
    }
  }
  c.events->changed(k.note_id);
}

// The marker goes in last, even for an empty list or after an early stop, so that the end of this
// run is still signalled.
void requeue_pending_chunks(NotetakerCoordinator& c, std::vector<PendingNotetakerChunk> chunks,
                            std::uint64_t generation) {
  for (PendingNotetakerChunk& chunk : chunks) {
    if (!is_safe_chunk_file_name(chunk.path)) break;
    if (!c.commit_sender.send(CommitRequest{std::move(chunk), generation})) break;
  }
  (void)c.commit_sender.send(EndMarker{generation, NotetakerPhase::idle});
}

void chunk_writer_thread(ChannelReceiver<ChunkMessage>& chunks,
                         const std::weak_ptr<NotetakerCoordinator>& weak) {
  while (auto message = chunks.receive()) {
    // Locked anew for each message, so a thread waiting for work does not keep the coordinator
    // alive.
    auto coordinator = weak.lock();
    if (!coordinator) return;
    if (auto* marker = std::get_if<EndMarker>(&*message)) {
      // Waits for room: the marker must follow every chunk already handed on.
      (void)coordinator->commit_sender.send(*marker);
      continue;
    }
    auto& chunk = std::get<CapturedChunk>(*message);
    // Copied first because the chunk is moved away before a failure can be reported.
    const std::string note_id = chunk.note_id;
    const std::uint64_t generation = chunk.generation;
    if (auto written = write_captured_chunk(*coordinator, std::move(chunk)); !written) {
      record_writer_failure(coordinator, note_id, generation, written.error());
    }
  }
}

// Handles one message at a time, so a marker queued behind three requests is applied only once all
// three have been dealt with, whether they succeeded or failed.
void commit_thread(ChannelReceiver<CommitMessage>& commits,
                   const std::weak_ptr<NotetakerCoordinator>& weak) {
  while (auto message = commits.receive()) {
    auto coordinator = weak.lock();
    if (!coordinator) return;
    if (auto* marker = std::get_if<EndMarker>(&*message)) {
      apply_end_marker(*coordinator, *marker);
      continue;
    }
    commit_pending_chunk(*coordinator, std::get<CommitRequest>(*message));
  }
}

}  // namespace corvane::notetaker
