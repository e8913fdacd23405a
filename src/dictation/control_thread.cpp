/*
 * Carries out dictation actions one at a time on a thread of its own. `send` queues an action and
 * starts the thread at the first one; control_loop takes the actions from the mailbox and runs
 * start, stop or cancel. Failed starts go through handle_start_failure, and a stopped recording is
 * handed to the pipeline through the spawner, which leaves the loop free for the next action.
 */
#include "dictation/control_thread.hpp"

#include <memory>
#include <utility>

#include "app_context/service_lookups.hpp"
#include "dictation/cancel.hpp"
#include "dictation/capture.hpp"
#include "dictation/pipeline.hpp"
#include "dictation/transitions.hpp"
#include "settings/store.hpp"
#include "store/repository.hpp"

namespace corvane::dictation {
namespace {

void start(DictationCoordinator& coordinator, const app_context::ManagedServices& services) {
  // A start during a standing error begins no recording. The code busy lets handle_start_failure
  // release the shortcut but leave the phase as it is, and the error is then shown again.
  if (status_of(snapshot(coordinator).phase) == PhaseStatus::error) {
    (void)handle_start_failure(coordinator, ErrorCode::busy);
    if (coordinator.listener) coordinator.listener->show_standing_error();
    return;
  }
  auto repository = app_context::lookup_repository(services);
  if (!repository) {
    (void)handle_start_failure(coordinator, ErrorCode::database_unavailable);
    return;
  }
  auto now = store::sqlite_utc_now(*repository);
  if (!now) {
    (void)handle_start_failure(coordinator, ErrorCode::database_unavailable);
    return;
  }
  auto settings = settings::load_app_settings(*repository);
  if (!settings) {
    (void)handle_start_failure(coordinator, ErrorCode::database_unavailable);
    return;
  }
  auto started = capture_start(coordinator, std::move(*now), settings->input_device_id);
  if (!started) {
    auto failed = handle_start_failure(coordinator, started.error());
    // The bar is up only while the model is ready, so a start refused for the model would be
    // seen nowhere: the hub comes forward with the model's state and the error.
    if (started.error() == ErrorCode::model_load && status_of(failed.phase) == PhaseStatus::error &&
        coordinator.listener) {
      coordinator.listener->show_standing_error();
    }
  }
}

void stop(const std::shared_ptr<DictationCoordinator>& coordinator,
          const BlockingSpawner& spawn_blocking) {
  auto stopped = capture_stop(*coordinator);
  // There is nothing to hand on when the stop was refused, nor when the job already ended inside
  // capture_stop.
  if (!stopped || !*stopped) return;
  pipeline_handoff(coordinator, spawn_blocking)(std::move(**stopped));
}

}  // namespace

ControlThread::ControlThread(const app_context::ManagedServices& services,
                             BlockingSpawner spawn_blocking)
    : services_(services), spawn_blocking_(std::move(spawn_blocking)) {}

ControlThread::~ControlThread() {
  // Closing must come before the join: it ends the loop's wait for messages, while a join with the
  // mailbox still open would block. Without a first send there is no thread to join.
  channel_.close();
  if (thread_.joinable()) thread_.join();
}

void ControlThread::send(ShortcutAction action) {
  // The flag lets concurrent first sends start just one thread. That thread uses this object's
  // members, which is why the destructor waits for it.
  std::call_once(started_, [this] {
    thread_ = std::jthread([this] { control_loop(channel_, services_, spawn_blocking_); });
  });
  (void)channel_.send(action);
}

std::shared_ptr<ControlThread> make_control_thread(app_context::AppHandle& app) {
  return std::make_shared<ControlThread>(app.services, blocking_spawner(app.runtime));
}

void send_control_message(ControlThread& control, ShortcutAction action) { control.send(action); }

void control_loop(Mailbox<ShortcutAction>& channel, const app_context::ManagedServices& services,
                  const BlockingSpawner& spawn_blocking) {
  ShortcutAction action = ShortcutAction::none;
  while (channel.receive(&action) == Mailbox<ShortcutAction>::Status::message) {
    // Looked up for each message, so the loop holds no coordinator between actions; an action that
    // finds none is dropped.
    auto coordinator = app_context::lookup_dictation_coordinator(services);
    if (!coordinator) continue;
    switch (action) {
      case ShortcutAction::none:
        break;
      case ShortcutAction::start:
        start(*coordinator, services);
        break;
      case ShortcutAction::stop:
        stop(coordinator, spawn_blocking);
        break;
      case ShortcutAction::cancel:
        (void)cancel(*coordinator);
        break;
    }
  }
}

DictationSnapshot handle_start_failure(DictationCoordinator& coordinator, ErrorCode code) {
  PoisonableLock operation(coordinator.operation, std::try_to_lock);
  // If another operation holds the lock, or a job is under way, a failed start must not overwrite
  // its state: the current snapshot is answered unchanged.
  if (!operation) return snapshot(coordinator);
  auto current = snapshot(coordinator);
  switch (status_of(current.phase)) {
    case PhaseStatus::recording:
    case PhaseStatus::transcribing:
    case PhaseStatus::inserting:
      return current;
    default:
      break;
  }
  // Released before the busy check, so that a start refused as busy frees the shortcut too; busy
  // then changes no phase and publishes nothing.
  if (coordinator.listener) coordinator.listener->release_shortcut_state();
  if (code == ErrorCode::busy) return current;
  StartFailure failed;
  {
    PoisonableLock lock(coordinator.state_lock);
    if (!lock) return current;
    failed = fail_start(coordinator.state, code);
  }
  if (failed.changed) publish(coordinator, failed.snapshot);
  return failed.snapshot;
}

void pipeline_job(DictationCoordinator& coordinator, RecordingToTranscribe recording) {
  (void)run_dictation_pipeline(coordinator, std::move(recording));
}

RecordingHandoff pipeline_handoff(const std::shared_ptr<DictationCoordinator>& coordinator,
                                  BlockingSpawner spawn_blocking) {
  // Weak: the recorder keeps the length-limit handler, and the coordinator keeps the recorder.
  return [weak = std::weak_ptr<DictationCoordinator>(coordinator),
          spawn = std::move(spawn_blocking)](RecordingToTranscribe recording) {
    auto strong = weak.lock();
    if (!strong) return;
    // Held by a shared pointer so that the recording can still be reached here when the spawner
    // refuses the task; its file is then deleted.
    auto job = std::make_shared<RecordingToTranscribe>(std::move(recording));
    if (!spawn([strong, job] { pipeline_job(*strong, std::move(*job)); })) {
      (void)delete_recording_file(*strong, job->recording);
    }
  };
}

}  // namespace corvane::dictation
