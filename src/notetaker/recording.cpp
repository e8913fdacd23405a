/*
 * Moves a note's capture through its phases in the coordinator's shared meeting state. A start
 * goes through starting to recording; an end goes to stopping, halts the audio and sends an end
 * marker after the chunks, and the marker's arrival sets the resting phase. The generation taken
 * at the start ties these steps together across threads. The meeting state lock is taken in short
 * blocks and let go before each publication or snapshot, because those take it themselves.
 */
#include "notetaker/recording.hpp"

#include <chrono>
#include <string>
#include <utility>

#include "notetaker/capture_callbacks.hpp"
#include "notetaker/store.hpp"
#include "settings/store.hpp"
#include "store/private_files.hpp"

namespace corvane::notetaker {
namespace {

constexpr auto kWaitIdleLimit = std::chrono::seconds(180);

// Paused and error are left out: stop_and_wait_idle counts them as rest, and select_note has to
// test for paused and for a held claim separately.
bool is_active(NotetakerPhase phase) {
  return phase == NotetakerPhase::starting || phase == NotetakerPhase::recording ||
         phase == NotetakerPhase::stopping || phase == NotetakerPhase::processing;
}

// What a start needs of the stored note and the settings.
struct StartPlan {
  NotetakerNote note;
  std::string locale;
  std::optional<std::string> input_device_id;
};

// Only reads, and runs before the microphone is claimed, so a refusal here leaves nothing to undo.
NotetakerResult<StartPlan> plan_start(NotetakerCoordinator& c, std::string_view note_id) {
  auto note = load_note(c.repository, note_id);
  if (!note) return unexpected(note.error());
  auto pending = list_pending_chunks(c.repository, note_id);
  if (!pending) return unexpected(pending.error());
  // Audio still waiting for transcription is retried or discarded before anything new records.
  if (!pending->empty()) return unexpected(NotetakerError::speech_failed);
  auto settings = settings::load_app_settings(c.settings_handle);
  if (!settings) return unexpected(NotetakerError::storage);
  // The return below dereferences the language, which is done only once the automatic setting is
  // ruled out.
  if (settings->language.is_auto()) return unexpected(NotetakerError::speech_unavailable);
  return StartPlan{std::move(*note), *settings->language.language, settings->input_device_id};
}

// Directory, locale, stale mark and the gap marker of a resumed note, in that order.
NotetakerResult<void> prepare_storage(NotetakerCoordinator& c, const StartPlan& plan) {
  if (!store::ensure_private_directory(c.audio_dir)) return unexpected(NotetakerError::storage);
  const NotetakerNote& note = plan.note;
  if (auto r = set_note_locale(c.repository, note.id, plan.locale); !r) return r;
  // An existing summary does not cover what is about to be recorded; a note without one has
  // nothing to mark.
  if (!note.summary.empty()) {
    if (auto r = set_summary_status(c.repository, note.id); !r) return r;
  }
  // Either a duration or a segment shows an earlier run; a first recording has neither and gets no
  // gap. The gap is placed at the stored duration, say 65000 ms, which is also the offset the new
  // audio starts from.
  if (note.duration_ms != 0 || !note.segments.empty()) {
    if (auto r = insert_gap_segment(c.repository, note.id, note.duration_ms); !r) return r;
  }
  return {};
}

// Drops the fraction: 1999.7 ms gives 1999. A negative duration would wrap to a huge number, so
// the argument must be a later reading minus an earlier one.
std::uint64_t whole_ms(Clock::Duration d) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

}  // namespace

// Works in two stretches under operation_lock with the slow locale preparation between them. The
// first claims the microphone and the phase; the second checks that the claim on the phase still
// stands before it writes to the database or opens the audio.
NotetakerResult<NotetakerSnapshot> start_capture(
    const std::shared_ptr<NotetakerCoordinator>& coordinator, std::string_view note_id) {
  NotetakerCoordinator& c = *coordinator;
  // The previous run's chunks are reconciled before anything new is written beside them.
  c.recovery_gate.wait();
  std::uint64_t generation = 0;
  StartPlan plan;
  {
    PoisonableLock operation(c.operation_lock);
    if (!operation) return unexpected(NotetakerError::busy);
    auto planned = plan_start(c, note_id);
    if (!planned) return unexpected(planned.error());
    plan = std::move(*planned);

    bool expected = false;
    // Tests and takes the flag in one step, so two contenders cannot both get it. Until the state
    // holds the claim, each refusal below has to put the flag back by hand.
    if (!c.microphone_in_use->compare_exchange_strong(expected, true)) {
      return unexpected(NotetakerError::busy);
    }
    {
      PoisonableLock lock(c.meeting_state_lock);
      if (!lock) {
        c.microphone_in_use->store(false);
        return unexpected(NotetakerError::busy);
      }
      MeetingState& s = c.meeting_state;
      // A paused note can only be resumed: starting note B while A is paused answers "busy".
      const bool accepts = s.phase == NotetakerPhase::idle || s.phase == NotetakerPhase::error ||
                           (s.phase == NotetakerPhase::paused && s.note_id == plan.note.id);
      if (!accepts) {
        c.microphone_in_use->store(false);
        return unexpected(NotetakerError::busy);
      }
      // Makes whatever the previous capture left behind stale: if that was generation 4, this one
      // is 5, and a late marker of 4 no longer changes the phase.
      generation = ++s.generation;
      s.base_elapsed_ms = plan.note.duration_ms;
      // The starting phase already shows this note's recorded length, not the previous note's.
      s.elapsed_ms = plan.note.duration_ms;
      s.note_id = plan.note.id;
      s.phase = NotetakerPhase::starting;
      s.error.reset();
      s.capture_claim = c.microphone_in_use;
    }
  }
  emit_state(c);

  // Slow: a stop or pause may overtake the start meanwhile.
  if (auto prepared = c.speech->prepare_locale(plan.locale); !prepared) {
    // Called without operation_lock. If a stop has already overtaken this start, the call leaves
    // the phase and the claim alone, but the caller still gets the preparation's error.
    abandon_start(c, generation, prepared.error());
    return unexpected(prepared.error());
  }

  PoisonableLock operation(c.operation_lock);
  if (!operation) return unexpected(NotetakerError::busy);
  {
    PoisonableLock lock(c.meeting_state_lock);
    if (!lock) return unexpected(NotetakerError::busy);
    // Both tests are needed: a stop changes the phase but not the generation, while a stop
    // followed by a new start may show the starting phase again under a higher generation.
    if (c.meeting_state.generation != generation ||
        c.meeting_state.phase != NotetakerPhase::starting) {
      return unexpected(NotetakerError::busy);
    }
  }
  if (!prepare_storage(c, plan)) {
    abandon_start(c, generation, NotetakerError::storage);
    return unexpected(NotetakerError::storage);
  }
  // Both sinks carry the generation, so that what they deliver later can be told apart from a
  // newer capture's.
  auto samples =
      new_sample_sink(plan.note.id, plan.locale, coordinator, generation, plan.note.duration_ms);
  auto failure = new_failure_sink(coordinator, generation);
  if (auto started = c.audio->start(plan.input_device_id, std::move(samples), std::move(failure));
      !started) {
    abandon_start(c, generation, started.error());
    return unexpected(started.error());
  }
  {
    PoisonableLock lock(c.meeting_state_lock);
    // The capture keeps running; a later stop or failure ends it.
    if (!lock) return unexpected(NotetakerError::busy);
    MeetingState& s = c.meeting_state;
    // Checked again because the meeting state lock was free while the audio started.
    if (s.generation == generation && s.phase == NotetakerPhase::starting) {
      // Read only after the audio has started, so the time spent opening it does not count as
      // recorded length.
      s.started_at = c.clock->now();
      s.phase = NotetakerPhase::recording;
      s.microphone_active = true;
      s.system_audio_active = true;
    }
  }
  c.events->changed(plan.note.id);
  return emit_state(c);
}

NotetakerResult<NotetakerSnapshot> stop_or_dismiss(NotetakerCoordinator& c) {
  auto ended = end_capture(c, NotetakerPhase::idle);
  if (!ended || ended->phase != NotetakerPhase::error) return ended;
  {
    // end_capture has let go of its locks, so another operation may have come in between; the
    // decision rests on the state read here, not on `ended`.
    PoisonableLock operation(c.operation_lock);
    if (!operation) return unexpected(NotetakerError::busy);
    PoisonableLock lock(c.meeting_state_lock);
    if (!lock) return unexpected(NotetakerError::busy);
    MeetingState& s = c.meeting_state;
    // A capture that is still live in error is ended by the stop above, never dismissed.
    if (s.phase != NotetakerPhase::error || s.capture_claim) {
      lock.unlock();
      return snapshot(c);
    }
    s.phase = NotetakerPhase::idle;
    s.error.reset();
  }
  return emit_state(c);
}

void abandon_start(NotetakerCoordinator& c, std::uint64_t generation, NotetakerError error) {
  // Asked before the meeting state lock is taken, which keeps this service call outside it.
  const bool live = c.audio->is_live();
  if (PoisonableLock lock(c.meeting_state_lock); lock) {
    MeetingState& s = c.meeting_state;
    if (s.generation == generation && s.phase == NotetakerPhase::starting) {
      // A capture still live keeps the claim, so the next stop can end it.
      if (!live) release_claim(s);
      s.microphone_active = live;
      s.system_audio_active = live;
      s.phase = NotetakerPhase::error;
      s.error = error;
    }
  }
  emit_state(c);
}

NotetakerResult<NotetakerSnapshot> end_capture(NotetakerCoordinator& c, NotetakerPhase target,
                                               std::optional<NotetakerError> error,
                                               std::optional<std::uint64_t> expected_generation) {
  PoisonableLock operation(c.operation_lock);
  if (!operation) return unexpected(NotetakerError::busy);
  std::uint64_t run_ms = 0;
  std::uint64_t base_ms = 0;
  std::uint64_t generation = 0;
  std::optional<std::string> note_id;
  {
    PoisonableLock lock(c.meeting_state_lock);
    if (!lock) return unexpected(NotetakerError::busy);
    MeetingState& s = c.meeting_state;
    // A failure report of generation 3 that arrives while 4 is recording stops here and cannot end
    // the newer capture.
    if (expected_generation && *expected_generation != s.generation) {
      lock.unlock();
      return snapshot(c);
    }
    if (s.phase == NotetakerPhase::paused) {
      // The paused capture already ended: no marker to send.
      if (target != NotetakerPhase::idle) {
        lock.unlock();
        return snapshot(c);
      }
      s.phase = NotetakerPhase::idle;
      lock.unlock();
      return emit_state(c);
    }
    // The error case is a capture whose earlier stop failed or whose start was abandoned while
    // live; letting it through allows a stop to be tried again.
    const bool in_capture = s.phase == NotetakerPhase::starting ||
                            s.phase == NotetakerPhase::recording ||
                            (s.phase == NotetakerPhase::error && s.capture_claim);
    if (!in_capture) {
      lock.unlock();
      return snapshot(c);
    }
    // Zero when the capture never reached recording. With a base of 60000 ms and a start 2500 ms
    // ago, the note's new length is 62500 ms.
    run_ms = s.started_at ? whole_ms(c.clock->now() - *s.started_at) : 0;
    base_ms = s.base_elapsed_ms;
    generation = s.generation;
    note_id = s.note_id;
    s.phase = NotetakerPhase::stopping;
    // A plain stop passes no error and so clears an older one. Whatever is recorded from here on
    // makes apply_end_marker choose error over the target.
    s.error = error;
  }
  emit_state(c);

  if (auto stopped = c.audio->stop(); !stopped) {
    PoisonableLock lock(c.meeting_state_lock);
    if (!lock) return unexpected(NotetakerError::busy);
    // Kept even if the capture turns out to be gone: the wind-down then continues, and the marker
    // ends it in error.
    c.meeting_state.error = stopped.error();
    // Asked under the lock, so no other operation sees the half-stopped capture in between.
    if (c.audio->is_live()) {
      c.meeting_state.phase = NotetakerPhase::error;
      lock.unlock();
      emit_state(c);
      return unexpected(stopped.error());
    }
  }
  {
    PoisonableLock lock(c.meeting_state_lock);
    if (!lock) return unexpected(NotetakerError::busy);
    MeetingState& s = c.meeting_state;
    // The microphone is free from here on, although the phase stays at stopping until the marker
    // has been applied.
    release_claim(s);
    s.started_at.reset();
    s.elapsed_ms = base_ms + run_ms;
    s.microphone_active = false;
    s.system_audio_active = false;
  }
  if (note_id && !store_duration(c.repository, *note_id, base_ms + run_ms)) {
    PoisonableLock lock(c.meeting_state_lock);
    if (!lock) return unexpected(NotetakerError::busy);
    c.meeting_state.error = NotetakerError::storage;
  }
  // Using the chunks' own channel puts the marker behind the chunks already sent. If the send
  // fails, no marker will arrive to end the stopping phase, so error is set here directly.
  if (!c.chunk_sender.send(EndMarker{generation, target})) {
    PoisonableLock lock(c.meeting_state_lock);
    if (!lock) return unexpected(NotetakerError::busy);
    c.meeting_state.phase = NotetakerPhase::error;
    c.meeting_state.error = NotetakerError::capture_failed;
  }
  return emit_state(c);
}

NotetakerResult<NotetakerNote> select_note(NotetakerCoordinator& c, std::string_view note_id) {
  auto note = load_note(c.repository, note_id);
  if (!note) return unexpected(note.error());
  {
    PoisonableLock lock(c.meeting_state_lock);
    if (!lock) return unexpected(NotetakerError::busy);
    MeetingState& s = c.meeting_state;
    // Choosing the current note again skips this block, so a running capture keeps its phase and a
    // shown error stays.
    if (s.note_id != note->id) {
      const bool occupied =
          s.capture_claim || is_active(s.phase) || s.phase == NotetakerPhase::paused;
      if (occupied) return unexpected(NotetakerError::busy);
      if (note->pending_audio_chunks > 0) {
        s.phase = NotetakerPhase::error;
        s.error = NotetakerError::speech_failed;
      } else {
        s.phase = NotetakerPhase::idle;
        s.error.reset();
      }
    }
    s.note_id = note->id;
    s.elapsed_ms = note->duration_ms;
  }
  c.events->changed(note->id);
  emit_state(c);
  return note;
}

NotetakerResult<void> stop_and_wait_idle(NotetakerCoordinator& c) {
  if (auto ended = end_capture(c, NotetakerPhase::idle); !ended) return unexpected(ended.error());
  // Counted from after the stop has returned, so time spent halting the audio does not use up the
  // limit.
  const Clock::Duration deadline = c.clock->now() + kWaitIdleLimit;
  bool rested = false;
  {
    MutexLock lock(c.published_mutex);
    // Needed because end_capture returns once the marker is sent, not when it is applied. The
    // condition reads a fresh snapshot, so the meeting state lock must not be held here.
    rested = c.clock->wait_until(
        lock, c.published, deadline, [&c] { return !is_active(snapshot(c).phase); }, false);
  }
  if (!rested) return unexpected(NotetakerError::busy);
  PoisonableLock lock(c.meeting_state_lock);
  if (!lock) return unexpected(NotetakerError::busy);
  // Rest includes error, and a claim still held there means the capture could not be stopped.
  if (c.meeting_state.capture_claim) return unexpected(NotetakerError::capture_failed);
  return {};
}

void apply_end_marker(NotetakerCoordinator& c, const EndMarker& marker) {
  if (PoisonableLock lock(c.meeting_state_lock); lock) {
    MeetingState& s = c.meeting_state;
    // A marker aimed at paused ends in error if, say, storing the duration failed. The meeting
    // state lock alone is enough, so the commit thread can get here while end_capture still holds
    // operation_lock.
    if (s.generation == marker.generation)
      s.phase = s.error ? NotetakerPhase::error : marker.target;
  }
  emit_state(c);
}

}  // namespace corvane::notetaker
