// The note-taker's coordinator: the one process-wide owner of the meeting runtime state (which
// note is current, the recording phase, the microphone claim), the sending ends of the two
// channels that carry meeting audio to the database, and the services it drives.
//
// Setup creates it once with start_coordinator and keeps it for the life of the process. Its
// three background threads (the chunk writer, the commit thread and the one-second state ticker)
// hold it only weakly: dropping the coordinator closes both channels, which ends the writer and
// the commit thread, and wakes the ticker, which ends at once.
//
// Locks, always in this order: `operation_lock` (serialises start, pause, stop, failure ends and
// the jobs that need the note to themselves), then the meeting state lock, then the database
// lock. The meeting state lock is held only for short reads and writes, never across a service
// call or a channel send (the two exceptions are documented where they happen). A poisoned lock
// makes an operation answer "busy"; a poisoned meeting state lock makes `snapshot` end the
// process. Clang's analysis checks the order of the first two and what the meeting state lock
// guards.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/bounded_channel.hpp"
#include "base/clock.hpp"
#include "base/mutex.hpp"
#include "base/poisonable.hpp"
#include "notetaker/meeting_summarizer.hpp"
#include "notetaker/records.hpp"
#include "notetaker/services.hpp"
#include "store/repository.hpp"

namespace corvane::notetaker {

struct MeetingState {
  std::optional<std::string> note_id;
  // The current note's recorded length as last set; shown whenever the phase is not recording.
  std::uint64_t elapsed_ms = 0;
  bool microphone_active = false;
  bool system_audio_active = false;
  NotetakerPhase phase = NotetakerPhase::idle;
  std::optional<NotetakerError> error;
  // On the uptime clock; set while the capture records.
  std::optional<Clock::Duration> started_at;
  // Raised by every capture start, summary request and transcription retry; work of an older
  // generation never changes the phase.
  std::uint64_t generation = 0;
  // The note's stored duration when the current capture started: its audio's offset.
  std::uint64_t base_elapsed_ms = 0;
  // Present exactly while the note-taker holds the microphone claim.
  std::shared_ptr<std::atomic<bool>> capture_claim;
};

// Takes the claim out of the state and gives the microphone back.
void release_claim(MeetingState& state);

// Wakes the ticker when a recording begins and when the coordinator goes.
struct TickerSignal;

// Closed while the previous run's chunk files are reconciled after the start: the pass walks the
// whole directory, so meanwhile no capture may write a chunk and no command may touch the files.
// Opened once, for good.
class RecoveryGate {
 public:
  explicit RecoveryGate(bool open) : open_(open) {}
  void open() EXCLUDES(mutex_);
  bool is_open() EXCLUDES(mutex_);
  // Returns once the gate is open.
  void wait() EXCLUDES(mutex_);

 private:
  Mutex mutex_;
  std::condition_variable opened_;
  bool open_ GUARDED_BY(mutex_);
};

// When start_coordinator reconciles the chunk files of the previous run: within the call, or
// later through recover_previous_run (the application, once its windows are up, so that a
// directory of thousands of chunks never holds the start back).
enum class ChunkRecovery { at_start, after_start };

struct NotetakerServices {
  std::shared_ptr<NotetakerEvents> events;
  std::shared_ptr<MeetingAudioCapture> audio;
  std::shared_ptr<MeetingSpeech> speech;
  // The uptime clock (monotonic); tests pass a VirtualClock.
  std::shared_ptr<Clock> clock;
};

class NotetakerCoordinator {
 public:
  NotetakerCoordinator(const NotetakerCoordinator&) = delete;
  NotetakerCoordinator& operator=(const NotetakerCoordinator&) = delete;
  // Wakes the ticker so that it ends; the channels close with their senders.
  ~NotetakerCoordinator();

  ChannelSender<ChunkMessage> chunk_sender;
  ChannelSender<CommitMessage> commit_sender;
  const std::filesystem::path audio_dir;
  const store::Repository repository;
  // A second handle on the same database, used only to read the application settings.
  const store::Repository settings_handle;
  const std::shared_ptr<std::atomic<bool>> microphone_in_use;
  const std::shared_ptr<NotetakerEvents> events;
  const std::shared_ptr<MeetingAudioCapture> audio;
  const std::shared_ptr<MeetingSpeech> speech;
  const std::shared_ptr<Clock> clock;
  // Guards no data: holding it is what serialises.
  PoisonableMutex operation_lock ACQUIRED_BEFORE(meeting_state_lock);
  // The meeting state lock: held only for short reads and writes of `meeting_state`.
  PoisonableMutex meeting_state_lock;
  MeetingState meeting_state GUARDED_BY(meeting_state_lock);
  // The summary engine; a test may replace its functions before the first summary request.
  MeetingSummarizer summarizer;
  RecoveryGate recovery_gate;

  // Held from a state's snapshot to its publication, so that states go out in the order they were
  // taken and the last one published is never older than the state it follows.
  Mutex emit_mutex;
  // Notified after every published state, so that a waiter sees the phase change without
  // polling.
  Mutex published_mutex;
  std::condition_variable published;

 private:
  friend std::shared_ptr<NotetakerCoordinator> start_coordinator(
      store::Repository repository, std::filesystem::path audio_dir,
      store::Repository settings_handle, std::shared_ptr<std::atomic<bool>> microphone_in_use,
      NotetakerServices services, ChunkRecovery recovery);
  friend NotetakerSnapshot emit_state(NotetakerCoordinator& coordinator);
  NotetakerCoordinator(ChannelSender<ChunkMessage> chunks, ChannelSender<CommitMessage> commits,
                       store::Repository repository, std::filesystem::path audio_dir,
                       store::Repository settings_handle,
                       std::shared_ptr<std::atomic<bool>> microphone_in_use,
                       NotetakerServices services, bool recovered);
  std::shared_ptr<TickerSignal> ticker_stop_;
};

// Creates the coordinator, starts its three threads, and cleans up after the previous run:
// interrupted summaries become "failed", then (within the call, or later with
// recover_previous_run) the chunk files are reconciled and a note whose audio still waits for
// transcription becomes current in phase error ("speech_failed", or the recovery's error). Never
// fails: problems show as phase error. Publishes nothing.
std::shared_ptr<NotetakerCoordinator> start_coordinator(
    store::Repository repository, std::filesystem::path audio_dir,
    store::Repository settings_handle, std::shared_ptr<std::atomic<bool>> microphone_in_use,
    NotetakerServices services, ChunkRecovery recovery = ChunkRecovery::at_start);

// The chunk recovery of a coordinator started with ChunkRecovery::after_start, on the caller's
// thread (a blocking one), then the gate opens. The note it surfaces (or its error) becomes the
// state only while the note-taker is idle with no other note chosen meanwhile, and that state is
// published, since the windows may have read the snapshot already. Does nothing the second time.
void recover_previous_run(NotetakerCoordinator& coordinator);

// The current view; while recording, elapsed_ms counts the running capture in whole
// milliseconds. Ends the process when the meeting state lock is poisoned.
NotetakerSnapshot snapshot(NotetakerCoordinator& coordinator)
    EXCLUDES(coordinator.meeting_state_lock);
// Publishes a fresh snapshot through `events` and answers it (the meeting state lock must not be
// held).
NotetakerSnapshot emit_state(NotetakerCoordinator& coordinator)
    EXCLUDES(coordinator.meeting_state_lock);

// Runs `body` on a new detached thread; a thread that cannot be started ends the process with
// "failed to spawn thread".
void spawn_detached(std::function<void()> body);

}  // namespace corvane::notetaker
