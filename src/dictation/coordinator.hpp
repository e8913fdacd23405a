// The dictation coordinator: the one owner of the current dictation job's state.
//
// Every path that starts, stops, advances, fails or recovers a dictation (the commands, the
// control thread, the failure watchers) goes through the coordinator's two locks and the
// transitions of transitions.hpp. `state_lock` guards the job, `state`; `operation` serialises
// starts, stops and transcription retries and is only ever tried (a PoisonableLock with
// std::try_to_lock), never waited for: a held or poisoned lock answers busy at once. Order when
// both are held: `operation`, then `state_lock`; other services' locks come after `operation`.
// Snapshots are published to the listener only after `state_lock` has been released. Clang's
// analysis checks the order, the guarded state and the functions that must not be called with
// the state locked.
//
// One coordinator exists per process, created at setup and shared as the managed service
// "coordinator". Safe to use from any thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "audio/recorder.hpp"
#include "base/expected.hpp"
#include "base/poisonable.hpp"
#include "dictation/listener.hpp"
#include "dictation/practice_registry.hpp"
#include "dictation/speech_models.hpp"
#include "dictation/state.hpp"
#include "editor_insertion/insertion_context.hpp"
#include "error.hpp"
#include "store/repository.hpp"
#include "substitution/rule_sources.hpp"

namespace corvane::dictation {

class DictationCoordinator {
 public:
  // `cancel_text_correction` stops a running on-device correction (none: nothing to stop).
  DictationCoordinator(std::shared_ptr<audio::AudioRecorder> recorder,
                       std::shared_ptr<SpeechModels> speech_models, store::Repository repository,
                       std::shared_ptr<editor_insertion::InsertionContext> insertion,
                       std::shared_ptr<DictationListener> listener,
                       std::shared_ptr<PracticeRegistry> practice,
                       std::function<void()> cancel_text_correction = {});
  DictationCoordinator(const DictationCoordinator&) = delete;
  DictationCoordinator& operator=(const DictationCoordinator&) = delete;

  const std::shared_ptr<audio::AudioRecorder> recorder;
  const std::shared_ptr<SpeechModels> speech_models;
  // Settings, correction data and history; its data directory is where temporary recordings
  // must lie.
  const store::Repository repository;
  const std::shared_ptr<editor_insertion::InsertionContext> insertion;
  const std::shared_ptr<DictationListener> listener;
  const std::shared_ptr<PracticeRegistry> practice;
  const std::function<void()> cancel_text_correction;
  // The compiled substitution rules of `repository`, kept between dictations.
  substitution::RuleCache rules;

  // Guards no data: holding it is what serialises.
  PoisonableMutex operation ACQUIRED_BEFORE(state_lock);
  PoisonableMutex state_lock;
  DictationState state GUARDED_BY(state_lock);
};

// A copy of the current state's snapshot; the creation snapshot (no job, revision 0, idle) when
// the state lock is poisoned. Never fails.
DictationSnapshot snapshot(DictationCoordinator& coordinator) EXCLUDES(coordinator.state_lock);

// Hands `snapshot` to the listener.
void publish(DictationCoordinator& coordinator, const DictationSnapshot& snapshot)
    EXCLUDES(coordinator.state_lock);

// Cancels the correction observers: the captured one first, then the running one.
void cancel_correction_observers(DictationCoordinator& coordinator);

// Deletes the recording's temporary WAV when it has one; database_unavailable when the file
// cannot be removed or lies outside the data directory.
expected<void, ErrorCode> delete_recording_file(DictationCoordinator& coordinator,
                                                const audio::CapturedAudio& recording);

// Makes `recording` the job's kept recording. The recording it replaces or drops has its
// temporary WAV deleted at once, unless the new one is that same file. A deletion that fails
// leaves the file to the start-up sweep of the temporary folder.
void replace_kept_recording(DictationCoordinator& coordinator, DictationState& state,
                            std::optional<audio::CapturedAudio> recording);

// Fails the job and publishes the error: cancels the correction observers, then `fail_job` under
// the state lock. busy when the lock is poisoned or the transition is refused.
expected<DictationSnapshot, ErrorCode> fail_and_emit(DictationCoordinator& coordinator,
                                                     const JobRef& job, ErrorCode code,
                                                     std::optional<std::string> transcript,
                                                     bool retryable)
    EXCLUDES(coordinator.state_lock);

}  // namespace corvane::dictation
