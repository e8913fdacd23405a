// The function key's state machine, for the shortcut that is the function key alone ("Fn"):
//   - a press starts a dictation; a release 300 ms or more after it stops it (hold to talk);
//   - a shorter tap followed by a second press within 300 ms of the release makes the dictation
//     hands-free (it goes on with the key up until the next press stops it);
//   - a shorter tap without a second press cancels the dictation its press started;
//   - while the settings page records a new shortcut, a press is reported to the windows as the
//     captured shortcut "Fn" and starts nothing.
// The raw up and down signals come from the function-key tap (tap.hpp) as messages to the
// shortcut event thread, which runs the machine, hands its key events to the shortcut
// controller (controller.hpp), and announces "shortcut://capture" and every change of the
// recording mode as "shortcut://function-recording-mode".
//
// The 300 ms tap windows are deadlines of the event thread on its clock: when one passes with
// the window still open, the thread handles the timer message of that window.
//
// Threads: the state lock is held only for the reads and writes of one step, never while an
// event is emitted or a gesture sent. capture_active and function_key_enabled are atomics.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "app_context/app_handle.hpp"
#include "base/clock.hpp"
#include "base/enum_description.hpp"
#include "base/json_writer.hpp"
#include "base/poisonable.hpp"
#include "shortcut/controller.hpp"

namespace corvane::shortcut {

// The hold threshold and the length of a tap window.
inline constexpr Clock::Duration kTapWindow = std::chrono::milliseconds(300);

struct FunctionKeyState {
  std::optional<std::uint64_t> pending_tap;   // the generation of the open tap window
  std::optional<Clock::Duration> press_time;  // when the counted press went down
  std::uint64_t generation = 0;               // raised for each new window and by every reset
  bool captured = false;                      // the current press was taken by shortcut capture
  bool key_down = false;                      // the key is down, as last reported
  bool release_ignored = false;  // the next release is ignored (the press ended hands-free)
  bool latched = false;          // hands-free recording after a double tap
};

// The managed service "runtime".
struct ShortcutRuntime {
  Poisonable<FunctionKeyState> state;
  std::atomic<bool> capture_active{false};        // set only by set_shortcut_capture_active
  std::atomic<bool> function_key_enabled{false};  // the shortcut is "Fn"
};

enum class FunctionRecordingMode : std::uint8_t { idle = 0, held = 1, autonomous = 2 };
std::string_view function_recording_mode_name(FunctionRecordingMode mode);
// Every enumerator's name, in the enumeration's order.
std::span<const std::string_view> function_recording_mode_names();
inline auto describe_enum(records::Type<FunctionRecordingMode>) {
  return records::enumeration<FunctionRecordingMode>("FunctionRecordingMode",
                                                     function_recording_mode_names());
}
void write_value(json::Writer& w, FunctionRecordingMode mode);

// "shortcut://function-recording-mode" and "shortcut://capture".
struct FunctionRecordingModeEvent {
  static constexpr std::string_view kPayloadType = "FunctionRecordingModeEvent";
  FunctionRecordingMode mode = FunctionRecordingMode::idle;
};
void write_value(json::Writer& w, const FunctionRecordingModeEvent& event);
struct ShortcutCaptureEvent {
  static constexpr std::string_view kPayloadType = "ShortcutCaptureEvent";
};
// Always the captured shortcut "Fn".
void write_value(json::Writer& w, const ShortcutCaptureEvent& event);

// The key's signal: 0 up, 1 down, 2 reset (key events may have been lost).
inline constexpr std::uint8_t kKeyUp = 0;
inline constexpr std::uint8_t kKeyDown = 1;
inline constexpr std::uint8_t kKeyReset = 2;

struct FunctionKeyEvent {
  enum class Kind { key, timer };
  Kind kind = Kind::key;
  std::uint8_t key_state = kKeyUp;  // key
  std::uint64_t generation = 0;     // timer
};

struct FunctionKeyOutcome {
  enum class Kind { none, capture, key_event, start_timer };
  Kind kind = Kind::none;
  ShortcutKeyEvent event = ShortcutKeyEvent::pressed;  // key_event
  std::uint64_t generation = 0;                        // start_timer
  bool operator==(const FunctionKeyOutcome&) const = default;
};

// The recording mode the state shows: idle when poisoned or a release is to be ignored,
// autonomous when latched, held while the key is down or a tap window is open, else idle.
FunctionRecordingMode shortcut_runtime_mode(ShortcutRuntime& runtime);

// One message of the event thread; `now` is the clock's time when the message is handled.
FunctionKeyOutcome process_function_key_event(ShortcutRuntime& runtime,
                                              const FunctionKeyEvent& message, Clock::Duration now);

// Released when the key is enabled and anything is down, latched or pending; none otherwise.
// Every case clears the state and raises the generation, which makes running windows harmless.
FunctionKeyOutcome reset_function_key_state(ShortcutRuntime& runtime);

// The state's initial value (generation 0 included), for a shortcut that is not the function
// key. A poisoned lock is left alone.
void clear_function_key_state(ShortcutRuntime& runtime);

// The command set_shortcut_capture_active.
void set_shortcut_capture_active(ShortcutRuntime& runtime, bool active);

// Emits the mode to every window; the failure is answered and every caller drops it.
bool emit_function_recording_mode(app_context::AppHandle& app, FunctionRecordingMode mode);

// The shortcut event thread and its channel. The thread starts with the object and handles one
// message at a time in arrival order; destruction closes the channel and joins it. `app` and the
// clock must outlive the object. `send_function_key_event` may be called from any thread.
// `show_recording_mode` runs on the thread after every message that gave no other outcome, so
// that the floating bar shows a recording mode that changed without a phase change (the press
// that makes a dictation hands-free); empty does nothing.
class ShortcutEventThread {
 public:
  ShortcutEventThread(app_context::AppHandle& app, std::shared_ptr<ShortcutController> controller,
                      std::shared_ptr<ShortcutRuntime> runtime, Clock& clock,
                      std::function<void()> show_recording_mode = {});
  ShortcutEventThread(const ShortcutEventThread&) = delete;
  ShortcutEventThread& operator=(const ShortcutEventThread&) = delete;
  ~ShortcutEventThread();

  // The tap's listener: queues the key's signal; a closed channel drops it.
  void send_function_key_event(std::uint8_t key_state);

 private:
  void run();
  // `now`: when the message that gave `outcome` was handled.
  void act(const FunctionKeyOutcome& outcome, Clock::Duration now);

  app_context::AppHandle& app_;
  const std::shared_ptr<ShortcutController> controller_;
  const std::shared_ptr<ShortcutRuntime> runtime_;
  Clock& clock_;
  const std::function<void()> show_recording_mode_;
  Mailbox<FunctionKeyEvent> channel_;
  // Open tap windows: generation and deadline, in start order (only the event thread uses it).
  std::vector<std::pair<std::uint64_t, Clock::Duration>> timers_;
  std::jthread thread_;
};

}  // namespace corvane::shortcut
