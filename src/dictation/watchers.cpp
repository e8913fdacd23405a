/*
 * Turns recorder reports and system wakes into jobs on the blocking pool that end the current
 * recording. Device failures and wakes meet in `handle_capture_failure`, which changes the state
 * under its lock and publishes after releasing it. The length limit goes through
 * `capture_stop_session` instead and passes the recording on. The session id is fixed when the
 * event happens, not when its job runs, so a delayed job can still tell which recording was meant.
 */
#include "dictation/watchers.hpp"

#include <utility>

#include "app_context/service_lookups.hpp"
#include "dictation/transitions.hpp"

namespace corvane::dictation {

BlockingSpawner blocking_spawner(runtime::Runtime& runtime) {
  return [&runtime](std::function<void()> job) {
    return runtime.spawn_blocking(runtime::Task(std::move(job)));
  };
}

void install_capture_failure_handler(const std::shared_ptr<DictationCoordinator>& coordinator,
                                     const std::shared_ptr<audio::AudioRecorder>& recorder,
                                     BlockingSpawner spawn_blocking) {
  std::weak_ptr<DictationCoordinator> weak_coordinator = coordinator;
  std::weak_ptr<audio::AudioRecorder> weak_recorder = recorder;
  audio::set_failure_handler(
      *recorder, [weak_coordinator, weak_recorder, spawn = std::move(spawn_blocking)](
                     std::uint64_t session_id, ErrorCode code) {
        // The handler holds nothing alive, but the job queued below takes these strong pointers
        // and keeps both objects until it has run.
        auto strong_coordinator = weak_coordinator.lock();
        auto strong_recorder = weak_recorder.lock();
        if (!strong_coordinator || !strong_recorder) return;
        (void)spawn([strong_coordinator, strong_recorder, session_id, code] {
          handle_capture_failure(*strong_coordinator, *strong_recorder, session_id, code);
        });
      });
}

void handle_capture_failure(DictationCoordinator& coordinator, audio::AudioRecorder& recorder,
                            std::uint64_t session_id, ErrorCode code) {
  DictationSnapshot failed;
  {
    PoisonableLock lock(coordinator.state_lock);
    if (!lock) return;
    auto recording = snapshot_of(coordinator.state);
    // Tested under the state lock because the recording may have ended while the job was queued: a
    // report for session 4 that runs while session 5 records stops here.
    if (status_of(recording.phase) != PhaseStatus::recording || !recording.job_id ||
        !audio::is_current_session(recorder, session_id)) {
      return;
    }
    auto moved = fail_recording_for_device(coordinator, coordinator.state, code);
    if (!moved) return;
    failed = std::move(*moved);
  }
  // The lock is released by now, so observers and publishing do not run under it; `failed` is the
  // snapshot carried out of the block.
  cancel_correction_observers(coordinator);
  publish(coordinator, failed);
}

void fail_recording_after_wake(const app_context::ManagedServices& services,
                               audio::AudioRecorder& recorder, std::uint64_t session_id) {
  auto coordinator = app_context::lookup_dictation_coordinator(services);
  if (!coordinator) return;
  handle_capture_failure(*coordinator, recorder, session_id, ErrorCode::no_microphone);
}

void notice_system_wake(const app_context::ManagedServices& services,
                        const BlockingSpawner& spawn_blocking) {
  auto recorder = app_context::lookup_recorder(services);
  if (!recorder) return;
  // Read at the wake itself, so a recording begun before the job runs has another id and is left
  // alone.
  auto session_id = audio::current_session(*recorder);
  if (!session_id) return;
  (void)spawn_blocking([&services, recorder, id = *session_id] {
    fail_recording_after_wake(services, *recorder, id);
  });
}

void install_length_limit_handler(const std::shared_ptr<DictationCoordinator>& coordinator,
                                  const std::shared_ptr<audio::AudioRecorder>& recorder,
                                  BlockingSpawner spawn_blocking, RecordingHandoff handoff) {
  std::weak_ptr<DictationCoordinator> weak_coordinator = coordinator;
  audio::set_length_limit_handler(
      *recorder, [weak_coordinator, spawn = std::move(spawn_blocking),
                  handoff = std::move(handoff)](std::uint64_t session_id) {
        auto strong_coordinator = weak_coordinator.lock();
        if (!strong_coordinator) return;
        (void)spawn([strong_coordinator, handoff, session_id] {
          auto stopped = capture_stop_session(*strong_coordinator, session_id);
          // Passes over a failed stop, then a stop without a recording to transcribe, then an
          // empty `handoff`, whose call would throw.
          if (stopped && *stopped && handoff) handoff(std::move(**stopped));
        });
      });
}

}  // namespace corvane::dictation
