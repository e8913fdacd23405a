#include "notetaker/coordinator.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "base/enum_names.hpp"
#include "base/record_description.hpp"
#include "base/threads.hpp"
#include "notetaker/chunk_threads.hpp"
#include "notetaker/recovery.hpp"
#include "notetaker/store.hpp"

namespace corvane::notetaker {
namespace {

constexpr EnumNames<NotetakerPhase, NotetakerPhase::error> kPhaseNames{
    "idle", "starting", "recording", "stopping", "paused", "processing", "error",
};

[[noreturn]] void stop_process(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::abort();
}

}  // namespace

std::string_view phase_name(NotetakerPhase phase) { return kPhaseNames.name(phase); }

std::span<const std::string_view> phase_names() { return kPhaseNames.names(); }

void write_value(json::Writer& w, NotetakerPhase phase) { w.string(phase_name(phase)); }

void release_claim(MeetingState& state) {
  if (auto claim = std::exchange(state.capture_claim, nullptr)) claim->store(false);
}

void spawn_detached(std::function<void()> body) {
  try {
    threads::start_named_thread("", std::move(body)).detach();
  } catch (const std::system_error&) {
    stop_process("failed to spawn thread");
  }
}

// Set when the coordinator goes, so the ticker need not sleep out its second; and whether the
// last published state was recording, so that the ticker sleeps while there is nothing to tick.
struct TickerSignal {
  Mutex mutex;
  std::condition_variable cv;
  bool stopped GUARDED_BY(mutex) = false;
  bool recording GUARDED_BY(mutex) = false;
};

NotetakerCoordinator::NotetakerCoordinator(ChannelSender<ChunkMessage> chunks,
                                           ChannelSender<CommitMessage> commits,
                                           store::Repository repository_handle,
                                           std::filesystem::path dir, store::Repository settings,
                                           std::shared_ptr<std::atomic<bool>> microphone,
                                           NotetakerServices services, bool recovered)
    : chunk_sender(std::move(chunks)),
      commit_sender(std::move(commits)),
      audio_dir(std::move(dir)),
      repository(std::move(repository_handle)),
      settings_handle(std::move(settings)),
      microphone_in_use(std::move(microphone)),
      events(std::move(services.events)),
      audio(std::move(services.audio)),
      speech(std::move(services.speech)),
      clock(std::move(services.clock)),
      recovery_gate(recovered),
      ticker_stop_(std::make_shared<TickerSignal>()) {}

void RecoveryGate::open() {
  {
    MutexLock lock(mutex_);
    open_ = true;
  }
  opened_.notify_all();
}

bool RecoveryGate::is_open() {
  MutexLock lock(mutex_);
  return open_;
}

void RecoveryGate::wait() {
  MutexLock lock(mutex_);
  lock.wait(opened_, [this]() REQUIRES(mutex_) { return open_; });
}

NotetakerCoordinator::~NotetakerCoordinator() {
  {
    MutexLock lock(ticker_stop_->mutex);
    ticker_stop_->stopped = true;
  }
  ticker_stop_->cv.notify_all();
}

NotetakerSnapshot snapshot(NotetakerCoordinator& coordinator) {
  PoisonableLock lock(coordinator.meeting_state_lock);
  if (!lock) stop_process("meeting state lock");
  MeetingState& s = coordinator.meeting_state;
  NotetakerSnapshot out{
      s.note_id, s.phase, s.elapsed_ms, s.microphone_active, s.system_audio_active, s.error};
  if (s.phase == NotetakerPhase::recording) {
    out.elapsed_ms = s.base_elapsed_ms;
    if (s.started_at) {
      const auto run = coordinator.clock->now() - *s.started_at;
      out.elapsed_ms += static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(run).count());
    }
  }
  return out;
}

NotetakerSnapshot emit_state(NotetakerCoordinator& coordinator) {
  NotetakerSnapshot current;
  {
    MutexLock order(coordinator.emit_mutex);
    current = snapshot(coordinator);
    coordinator.events->state(current);
    // Under the emit mutex: the ticker follows the states in the order they went out.
    TickerSignal& ticker = *coordinator.ticker_stop_;
    const bool recording = current.phase == NotetakerPhase::recording;
    bool began = false;
    {
      MutexLock lock(ticker.mutex);
      began = recording && !ticker.recording;
      ticker.recording = recording;
    }
    if (began) ticker.cv.notify_all();
  }
  { MutexLock lock(coordinator.published_mutex); }
  coordinator.published.notify_all();
  return current;
}

namespace {

// One state event per second while recording; ends at the first tick after the coordinator is
// gone. The deadlines follow a fixed cadence from the first one, so a slow emission does not
// shift the later ticks. While the last published state is not recording there is nothing to
// publish: the ticker sleeps until a recording begins, then waits for the cadence's next tick
// that is not past, so an idle program is not woken once a second.
void run_ticker(const std::weak_ptr<NotetakerCoordinator>& weak, Clock& clock, TickerSignal& stop,
                Clock::Duration deadline) {
  for (;;) {
    {
      MutexLock lock(stop.mutex);
      if (!stop.recording) {
        lock.wait(stop.cv,
                  [&stop]() REQUIRES(stop.mutex) { return stop.stopped || stop.recording; });
        const Clock::Duration now = clock.now();
        if (deadline < now) deadline += std::chrono::ceil<std::chrono::seconds>(now - deadline);
      }
      clock.wait_until(
          lock, stop.cv, deadline, [&stop]() REQUIRES(stop.mutex) { return stop.stopped; }, false);
    }
    deadline += std::chrono::seconds(1);
    auto coordinator = weak.lock();
    if (!coordinator) return;
    NotetakerSnapshot current = snapshot(*coordinator);
    if (current.phase == NotetakerPhase::recording) coordinator->events->state(std::move(current));
  }
}

// What the chunk recovery found for the state: the note to show with its error, or only an
// error.
struct Surfaced {
  std::optional<std::string> note_id;
  std::optional<NotetakerError> error;
  bool recovery_failed = false;
};

// Reconciles the chunk files, then finds the note whose audio still waits for transcription.
// Nothing is queued for transcription.
Surfaced recover_chunks(NotetakerCoordinator& c) {
  const NotetakerResult<void> recovered =
      recover_chunk_files(c.audio_dir, c.repository, std::nullopt);
  auto pending = list_pending_chunks(c.repository, "");
  if (!pending) return {std::nullopt, pending.error(), !recovered};
  std::optional<std::string> note_id;
  if (!pending->empty()) {
    note_id = pending->front().note_id;
  } else if (!recovered) {
    note_id = find_note_with_leftover_chunks(c.audio_dir, c.repository);
  }
  if (!recovered) return {note_id, recovered.error(), true};
  if (!note_id) return {};
  return {note_id, NotetakerError::speech_failed, false};
}

// Shows what the recovery found. The note is loaded under the meeting state lock: at start
// nothing else runs yet, and after it the state must not change between the check and the load.
// Answers whether the state changed.
bool show_surfaced(NotetakerCoordinator& c, const Surfaced& found, bool only_if_untouched) {
  if (!found.error) return false;
  PoisonableLock lock(c.meeting_state_lock);
  if (!lock) return false;
  MeetingState& s = c.meeting_state;
  if (only_if_untouched && (s.phase != NotetakerPhase::idle || s.capture_claim ||
                            (s.note_id && s.note_id != found.note_id))) {
    return false;
  }
  s.phase = NotetakerPhase::error;
  s.error = found.error;
  if (!found.note_id) return true;
  auto note = load_note(c.repository, *found.note_id);
  if (!note) {
    // No note then; the recovery's failure still says more than the load's.
    s.note_id.reset();
    s.elapsed_ms = 0;
    if (!found.recovery_failed) s.error = note.error();
    return true;
  }
  s.note_id = note->id;
  s.elapsed_ms = note->duration_ms;
  return true;
}

// The first start-up step after the threads: summaries the previous run left "generating".
bool reset_summaries(NotetakerCoordinator& c) {
  if (reset_interrupted_summaries(c.repository)) return true;
  if (PoisonableLock lock(c.meeting_state_lock); lock) {
    c.meeting_state.phase = NotetakerPhase::error;
    c.meeting_state.error = NotetakerError::storage;
  }
  return false;
}

}  // namespace

std::shared_ptr<NotetakerCoordinator> start_coordinator(
    store::Repository repository, std::filesystem::path audio_dir,
    store::Repository settings_handle, std::shared_ptr<std::atomic<bool>> microphone_in_use,
    NotetakerServices services, ChunkRecovery recovery) {
  auto [chunk_tx, chunk_rx] = make_bounded_channel<ChunkMessage>(kChunkChannelCapacity);
  auto [commit_tx, commit_rx] = make_bounded_channel<CommitMessage>(kCommitChannelCapacity);
  std::shared_ptr<NotetakerCoordinator> coordinator(new NotetakerCoordinator(
      std::move(chunk_tx), std::move(commit_tx), std::move(repository), std::move(audio_dir),
      std::move(settings_handle), std::move(microphone_in_use), std::move(services),
      recovery == ChunkRecovery::at_start));
  std::weak_ptr<NotetakerCoordinator> weak = coordinator;

  auto chunks = std::make_shared<ChannelReceiver<ChunkMessage>>(std::move(chunk_rx));
  spawn_detached([chunks, weak] { chunk_writer_thread(*chunks, weak); });
  auto commits = std::make_shared<ChannelReceiver<CommitMessage>>(std::move(commit_rx));
  spawn_detached([commits, weak] { commit_thread(*commits, weak); });
  auto stop = coordinator->ticker_stop_;
  const Clock::Duration first_tick = coordinator->clock->now() + std::chrono::seconds(1);
  spawn_detached([weak, clock = coordinator->clock, stop, first_tick] {
    run_ticker(weak, *clock, *stop, first_tick);
  });

  // A failed reset leaves its error alone: nothing else is cleaned up.
  const bool reset = reset_summaries(*coordinator);
  if (recovery == ChunkRecovery::at_start && reset) {
    (void)show_surfaced(*coordinator, recover_chunks(*coordinator), false);
  }
  if (!reset) coordinator->recovery_gate.open();
  return coordinator;
}

void recover_previous_run(NotetakerCoordinator& c) {
  if (c.recovery_gate.is_open()) return;
  // The gate opens whatever happens below, once what was found is shown and published, so that
  // a start that waited for it follows that state.
  struct Opener {
    RecoveryGate& gate;
    ~Opener() { gate.open(); }
  } opener{c.recovery_gate};
  if (show_surfaced(c, recover_chunks(c), true)) emit_state(c);
}

}  // namespace corvane::notetaker
