// The watchers that end a recording which can no longer deliver what the user said: the
// recorder's capture-failure report (the device stopped delivering or reported an error), the
// system's wake from sleep (the device was gone while the machine slept), and the recorder's
// length limit (a recording of the longest length the speech worker accepts, stopped as if the
// user had stopped it).
//
// The recorder calls its handlers on threads of its own, which must not block: the handlers only
// hand a short job to the blocking pool. They hold weak references, so they never keep the
// coordinator or the recorder alive; a report that arrives while either is gone is ignored. The
// jobs take the state lock without the operation lock and act only while the phase is recording
// with the reported session: a report about a recording that has already ended changes nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "app_context/managed_services.hpp"
#include "audio/recorder.hpp"
#include "dictation/capture.hpp"
#include "dictation/coordinator.hpp"
#include "error.hpp"
#include "runtime/runtime.hpp"

namespace corvane::dictation {

// Queues a job on the blocking pool; false when the pool refused it (the job is then dropped).
using BlockingSpawner = std::function<bool(std::function<void()>)>;
// Takes a stopped recording on to transcription (the pipeline job).
using RecordingHandoff = std::function<void(RecordingToTranscribe)>;

// The runtime's blocking pool as a spawner; `runtime` must outlive it.
BlockingSpawner blocking_spawner(runtime::Runtime& runtime);

// Installs the recorder's capture-failure handler: each report becomes one
// `handle_capture_failure` job.
void install_capture_failure_handler(const std::shared_ptr<DictationCoordinator>& coordinator,
                                     const std::shared_ptr<audio::AudioRecorder>& recorder,
                                     BlockingSpawner spawn_blocking);

// While the job records with `session_id`: stops the recorder and keeps what it captured
// (salvage), fails the job with `code` (retryable when samples were kept), cancels the
// correction observers and publishes the error.
void handle_capture_failure(DictationCoordinator& coordinator, audio::AudioRecorder& recorder,
                            std::uint64_t session_id, ErrorCode code);

// The wake job: looks up the managed coordinator (none: nothing happens), then as
// handle_capture_failure with no_microphone.
void fail_recording_after_wake(const app_context::ManagedServices& services,
                               audio::AudioRecorder& recorder, std::uint64_t session_id);

// The dictation's part of a system wake: when the managed recorder holds a session, hands
// fail_recording_after_wake for that session to the blocking pool. `services` must live as long
// as the process (the job refers to it).
void notice_system_wake(const app_context::ManagedServices& services,
                        const BlockingSpawner& spawn_blocking);

// Installs the recorder's length-limit handler: the recording that reached the limit is stopped
// with `capture_stop_session` (on the blocking pool), and a recording to transcribe goes to
// `handoff`.
void install_length_limit_handler(const std::shared_ptr<DictationCoordinator>& coordinator,
                                  const std::shared_ptr<audio::AudioRecorder>& recorder,
                                  BlockingSpawner spawn_blocking, RecordingHandoff handoff);

}  // namespace corvane::dictation
