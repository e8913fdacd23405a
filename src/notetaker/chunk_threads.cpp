#include "notetaker/chunk_threads.hpp"

#include <string>
#include <utility>
#include <variant>

#include "notetaker/capture_callbacks.hpp"
#include "notetaker/recording.hpp"

namespace corvane::notetaker {

void record_writer_failure(const std::shared_ptr<NotetakerCoordinator>& coordinator,
                           const std::string& note_id, std::uint64_t generation,
                           NotetakerError error) {
  if (auto state = coordinator->meeting_state.lock()) {
    MeetingState& s = **state;
    if (s.generation == generation && s.note_id == note_id) s.error = error;
  }
  spawn_detached(
      [coordinator, generation, error] { writer_failure_job(*coordinator, generation, error); });
}

void report_chunk_failure(NotetakerCoordinator& coordinator, const std::string& note_id,
                          std::uint64_t generation, NotetakerError error) {
  bool was_recording = false;
  {
    auto state = coordinator.meeting_state.lock();
    if (state) {
      MeetingState& s = **state;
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

void chunk_writer_thread(ChannelReceiver<ChunkMessage>& chunks,
                         const std::weak_ptr<NotetakerCoordinator>& weak) {
  while (auto message = chunks.receive()) {
    auto coordinator = weak.lock();
    if (!coordinator) return;
    if (auto* marker = std::get_if<EndMarker>(&*message)) {
      // Waits for room: the marker must follow every chunk already handed on.
      (void)coordinator->commit_sender.send(*marker);
      continue;
    }
    auto& chunk = std::get<CapturedChunk>(*message);
    record_writer_failure(coordinator, chunk.note_id, chunk.generation, NotetakerError::storage);
  }
}

void commit_thread(ChannelReceiver<CommitMessage>& commits,
                   const std::weak_ptr<NotetakerCoordinator>& weak) {
  while (auto message = commits.receive()) {
    auto coordinator = weak.lock();
    if (!coordinator) return;
    if (auto* marker = std::get_if<EndMarker>(&*message)) {
      apply_end_marker(*coordinator, *marker);
      continue;
    }
    auto& request = std::get<CommitRequest>(*message);
    report_chunk_failure(*coordinator, request.chunk.note_id, request.generation,
                         NotetakerError::speech_failed);
  }
}

}  // namespace corvane::notetaker
