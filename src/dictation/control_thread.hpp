// The dictation control thread: the global shortcut, the function key, the bar's toggle and the
// tray's "Start or stop dictation" item post their gesture here instead of calling the
// coordinator, and one thread performs the starts, stops and cancels one at a time in the order
// they were posted, so a quick press and release is never reordered.
//
// A start blocks the thread until the recorder has delivered its first data; a stop until the
// recording is reduced and written. The thread never transcribes: a stopped recording goes to
// the blocking pool as a pipeline job, and the thread takes the next gesture at once. It takes
// the coordinator's operation lock only by trying, so a command running at the same time makes a
// gesture answer busy instead of waiting.
//
// The channel and the thread come into being with the first send and end when the
// `ControlThread` is destroyed (after the gestures already posted). `send_control_message` is
// safe to call from any thread. Not copyable.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "app_context/app_handle.hpp"
#include "app_context/managed_services.hpp"
#include "base/clock.hpp"
#include "dictation/coordinator.hpp"
#include "dictation/watchers.hpp"

namespace corvane::dictation {

// A user's gesture for dictation.
enum class ShortcutAction : std::uint8_t { none = 0, start = 1, stop = 2, cancel = 3 };

class ControlThread {
 public:
  // `services` (where the coordinator and the repository are found) must outlive this object;
  // pipeline jobs go to `spawn_blocking`.
  ControlThread(const app_context::ManagedServices& services, BlockingSpawner spawn_blocking);
  ControlThread(const ControlThread&) = delete;
  ControlThread& operator=(const ControlThread&) = delete;
  // Closes the channel and waits until the thread has handled what was posted.
  ~ControlThread();

  // Appends the gesture; the first call starts the thread.
  void send(ShortcutAction action);

 private:
  const app_context::ManagedServices& services_;
  const BlockingSpawner spawn_blocking_;
  Mailbox<ShortcutAction> channel_;
  std::once_flag started_;
  std::jthread thread_;
};

// The control thread of the running application: the managed services and the runtime's
// blocking pool of `app`, which must outlive it. Setup makes one and keeps it for the process.
std::shared_ptr<ControlThread> make_control_thread(app_context::AppHandle& app);

// The senders' entry: `control.send(action)`.
void send_control_message(ControlThread& control, ShortcutAction action);

// The thread body: one message at a time until the channel is closed and drained.
void control_loop(Mailbox<ShortcutAction>& channel, const app_context::ManagedServices& services,
                  const BlockingSpawner& spawn_blocking);

// The reaction to a start the thread could not perform: unless a job is busy, the shortcut
// forgets that a dictation is active and, for any code but busy, the coordinator moves to error
// {code, null, false} with a new job id (published). Answers the resulting snapshot.
DictationSnapshot handle_start_failure(DictationCoordinator& coordinator, ErrorCode code);

// The blocking job of a stopped recording: the whole pipeline; its result is dropped.
void pipeline_job(DictationCoordinator& coordinator, RecordingToTranscribe recording);

// Hands each stopped recording to the blocking pool as a pipeline job (the control thread's
// stop, and the recorder's length limit at setup). A job the pool refuses (only while the process
// ends) has its temporary WAV deleted, as nothing will transcribe it. Holds the coordinator
// weakly (a recording that arrives once it is gone is dropped), so the recorder may keep it.
RecordingHandoff pipeline_handoff(const std::shared_ptr<DictationCoordinator>& coordinator,
                                  BlockingSpawner spawn_blocking);

}  // namespace corvane::dictation
