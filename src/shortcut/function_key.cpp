/*
 * Function-key signals are queued to one thread, which turns each message into a single outcome
 * and then carries it out. The state changes under its lock in process_function_key_event; act
 * runs afterwards without that lock, so it can emit events and call the controller. Open tap
 * windows live in two places, as a generation in the state and as a deadline in the thread's list,
 * and a deadline counts only while its generation is still the pending one.
 */
#include "shortcut/function_key.hpp"

#include <algorithm>
#include <utility>

#include "base/enum_names.hpp"
#include "events/emitter.hpp"

namespace corvane::shortcut {
namespace {

constexpr EnumNames<FunctionRecordingMode, FunctionRecordingMode::autonomous> kModeNames{
    "idle", "held", "autonomous"};

FunctionKeyOutcome none() { return {}; }
FunctionKeyOutcome key_event(ShortcutKeyEvent event) {
  return {FunctionKeyOutcome::Kind::key_event, event, 0};
}

// Runs with the state lock held and key_down already updated. The order of the tests matters:
// capture wins over everything, and a latched recording is ended before a tap window is
// considered.
FunctionKeyOutcome key_down(ShortcutRuntime& runtime, FunctionKeyState& state,
                            Clock::Duration now) {
  if (runtime.capture_active) {
    state.captured = true;
    return {FunctionKeyOutcome::Kind::capture, ShortcutKeyEvent::pressed, 0};
  }
  if (!runtime.function_key_enabled) return none();
  if (state.latched) {
    // This press ends hands-free recording; its release is not a gesture.
    state.release_ignored = true;
    state.latched = false;
    return key_event(ShortcutKeyEvent::released);
  }
  if (state.pending_tap) {
    // A second press within the tap window: the dictation of the first press goes on.
    state.pending_tap.reset();
    // With pending_tap empty, the first tap's timer matches nothing when it fires, so no cancel
    // follows. The controller hears of neither the short release nor this press, so it still
    // counts the first press, and the released event that ends hands-free recording gives a stop.
    state.latched = true;
    state.press_time.reset();
    return none();
  }
  state.press_time = now;
  return key_event(ShortcutKeyEvent::pressed);
}

FunctionKeyOutcome key_up(ShortcutRuntime& runtime, FunctionKeyState& state, Clock::Duration now) {
  // Tested before the enabled flag and without looking at capture_active, so the release of a
  // captured press is swallowed even if capture ended while the key was down.
  if (state.captured) {
    state.captured = false;
    return none();
  }
  if (!runtime.function_key_enabled) return none();
  if (state.release_ignored) {
    state.release_ignored = false;
    return none();
  }
  // This is the release of the second tap; recording goes on with the key up.
  if (state.latched) return none();
  std::optional<Clock::Duration> pressed_at = std::exchange(state.press_time, std::nullopt);
  // A press at 1000 ms released at 1300 ms is a hold and gives released; released at 1299 ms it is
  // a tap and opens a window. A time earlier than the press also counts as a tap.
  if (pressed_at && now >= *pressed_at && now - *pressed_at >= kTapWindow) {
    return key_event(ShortcutKeyEvent::released);
  }
  // A short tap (or no counted press): no release reaches the controller; the window decides.
  state.generation += 1;
  state.pending_tap = state.generation;
  return {FunctionKeyOutcome::Kind::start_timer, ShortcutKeyEvent::pressed, state.generation};
}

}  // namespace

std::string_view function_recording_mode_name(FunctionRecordingMode mode) {
  return kModeNames.name(mode);
}

std::span<const std::string_view> function_recording_mode_names() { return kModeNames.names(); }

void write_value(json::Writer& w, FunctionRecordingMode mode) {
  w.string(function_recording_mode_name(mode));
}

void write_value(json::Writer& w, const FunctionRecordingModeEvent& event) {
  write_value(w, event.mode);
}

void write_value(json::Writer& w, const ShortcutCaptureEvent&) { w.string("Fn"); }

FunctionRecordingMode shortcut_runtime_mode(ShortcutRuntime& runtime) {
  auto state = runtime.state.lock();
  if (!state) return FunctionRecordingMode::idle;
  // Comes before the key_down test, because the key is still down during the press that ends
  // hands-free recording, while the mode is already idle.
  if ((*state)->release_ignored) return FunctionRecordingMode::idle;
  if ((*state)->latched) return FunctionRecordingMode::autonomous;
  // The open window keeps the mode at held between two taps, so the windows see no idle in
  // between.
  if ((*state)->key_down || (*state)->pending_tap) return FunctionRecordingMode::held;
  return FunctionRecordingMode::idle;
}

FunctionKeyOutcome process_function_key_event(ShortcutRuntime& runtime,
                                              const FunctionKeyEvent& message,
                                              Clock::Duration now) {
  // Handled before the lock is taken, since reset_function_key_state takes the same lock itself.
  if (message.kind == FunctionKeyEvent::Kind::key && message.key_state == kKeyReset) {
    return reset_function_key_state(runtime);
  }
  auto state = runtime.state.lock();
  if (!state) return none();
  FunctionKeyState& s = **state;
  if (message.kind == FunctionKeyEvent::Kind::timer) {
    // If window 5 is open, timer 5 gives cancel; after a second press or a reset, pending_tap no
    // longer holds 5 and the same timer gives none.
    if (s.pending_tap != message.generation) return none();
    s.pending_tap.reset();
    return key_event(ShortcutKeyEvent::cancel);
  }
  bool down = message.key_state == kKeyDown;
  // Repeated signals change nothing.
  if (down == s.key_down) return none();
  s.key_down = down;
  return down ? key_down(runtime, s, now) : key_up(runtime, s, now);
}

FunctionKeyOutcome reset_function_key_state(ShortcutRuntime& runtime) {
  auto state = runtime.state.lock();
  if (!state) return none();
  FunctionKeyState& s = **state;
  // Must be read before the state is cleared below. The released event stands in for a key-up that
  // may have been lost, so a held dictation does not run on.
  bool engaged = s.key_down || s.latched || s.pending_tap || s.press_time;
  FunctionKeyOutcome outcome =
      runtime.function_key_enabled && engaged ? key_event(ShortcutKeyEvent::released) : none();
  // The count survives the clearing so that no later window reuses the number of a running timer:
  // with window 7 open, the reset leaves 8 and the next window is 9.
  std::uint64_t generation = s.generation + 1;
  s = FunctionKeyState{};
  s.generation = generation;
  return outcome;
}

void clear_function_key_state(ShortcutRuntime& runtime) {
  if (auto state = runtime.state.lock()) **state = FunctionKeyState{};
}

void set_shortcut_capture_active(ShortcutRuntime& runtime, bool active) {
  runtime.capture_active = active;
}

bool emit_function_recording_mode(app_context::AppHandle& app, FunctionRecordingMode mode) {
  return app.events.emit_typed(FunctionRecordingModeEvent{mode}).has_value();
}

// thread_ is declared last and so is initialised last; run() uses the other members as soon as the
// thread starts.
ShortcutEventThread::ShortcutEventThread(app_context::AppHandle& app,
                                         std::shared_ptr<ShortcutController> controller,
                                         std::shared_ptr<ShortcutRuntime> runtime, Clock& clock,
                                         std::function<void()> show_recording_mode)
    : app_(app),
      controller_(std::move(controller)),
      runtime_(std::move(runtime)),
      clock_(clock),
      show_recording_mode_(std::move(show_recording_mode)),
      channel_(clock),
      thread_([this] { run(); }) {}

ShortcutEventThread::~ShortcutEventThread() {
  // Closing makes the waiting receive answer closed, which is what ends run(); without it the join
  // would not return.
  channel_.close();
  if (thread_.joinable()) thread_.join();
}

void ShortcutEventThread::send_function_key_event(std::uint8_t key_state) {
  (void)channel_.send(FunctionKeyEvent{FunctionKeyEvent::Kind::key, key_state, 0});
}

void ShortcutEventThread::run() {
  for (;;) {
    // With no open window the deadline stays at the maximum, and the thread waits for a message
    // alone.
    Clock::Duration deadline = Clock::Duration::max();
    for (const auto& timer : timers_) deadline = std::min(deadline, timer.second);
    FunctionKeyEvent message;
    auto status = channel_.receive_until(deadline, &message);
    if (status == Mailbox<FunctionKeyEvent>::Status::closed) return;
    if (status == Mailbox<FunctionKeyEvent>::Status::timeout) {
      auto due = std::min_element(timers_.begin(), timers_.end(),
                                  [](const auto& a, const auto& b) { return a.second < b.second; });
      if (due == timers_.end()) continue;
      // A passed deadline becomes an ordinary timer message, so it takes the same path as a key
      // signal.
      message = FunctionKeyEvent{FunctionKeyEvent::Kind::timer, kKeyUp, due->first};
      timers_.erase(due);
    }
    FunctionRecordingMode before = shortcut_runtime_mode(*runtime_);
    Clock::Duration now = clock_.now();
    FunctionKeyOutcome outcome = process_function_key_event(*runtime_, message, now);
    FunctionRecordingMode after = shortcut_runtime_mode(*runtime_);
    // The windows learn the new mode before the gesture that belongs to it is handled.
    if (after != before) (void)emit_function_recording_mode(app_, after);
    act(outcome, now);
  }
}

void ShortcutEventThread::act(const FunctionKeyOutcome& outcome, Clock::Duration now) {
  switch (outcome.kind) {
    case FunctionKeyOutcome::Kind::none:
      // Repeated signals and outdated timers end here too, so the callback must bear calls when
      // nothing has changed.
      if (show_recording_mode_) show_recording_mode_();
      break;
    case FunctionKeyOutcome::Kind::capture:
      (void)app_.events.emit_typed(ShortcutCaptureEvent{});
      break;
    case FunctionKeyOutcome::Kind::key_event:
      handle_shortcut_event(app_, *controller_, outcome.event);
      break;
    case FunctionKeyOutcome::Kind::start_timer:
      // The window counts from the time the release was handled: handled at 1100 ms, it is due at
      // 1400 ms.
      timers_.emplace_back(outcome.generation, now + kTapWindow);
      break;
  }
}

}  // namespace corvane::shortcut
