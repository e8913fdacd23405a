// Watching the function key: the platform's event tap on a thread of its own
// ("velloth-function-key-tap"), which sees the key in every application, and the local monitor,
// which sees it in the application's own windows. Both report the key's state to a listener (the
// shortcut event thread, function_key.hpp) and may swallow the key's events while it drives
// dictation. This module starts, health-checks and restarts the tap, retries after a wake, and
// answers whether the tap is installed.
//
// The tap's state moves idle → starting → running → idle (the tap was removed, or its start
// failed). A tap that the system switched off is switched on again by its own callback, and the
// listener hears a reset because key events may have been lost. The listener and the swallow
// decision are installed once for the life of the tapper.
//
// Threads: every method may be called from any thread, except the monitor's installation and
// removal (main thread); start_function_key_tap waits for the tap thread, so the main thread
// re-arms with rearm_function_key_tap. Every thread the tapper starts is joined: those that
// ended at the next start, the rest when the tapper goes. The tap lock is held only to read or
// publish the current tap and its state, never while a tap is created, run or waited for. Not
// copyable.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "app_context/app_handle.hpp"
#include "base/clock.hpp"
#include "base/json_writer.hpp"
#include "base/mutex.hpp"
#include "base/record_description.hpp"
#include "oneshot.hpp"
#include "platform/function_key_tap.hpp"
#include "shortcut/function_key.hpp"

namespace corvane::shortcut {

// The reply of get_function_key_tap_status: the readiness of the shortcut, the function key's tap
// and the key combination's registration.
struct FunctionKeyTapStatus {
  bool installed = false;
  // The stored key combination that is not registered because another application holds it
  // (registration.hpp's taken_shortcut); null when the shortcut works.
  std::optional<std::string> taken_shortcut;
};
inline auto describe_record(records::Type<FunctionKeyTapStatus>) {
  using R = FunctionKeyTapStatus;
  return records::record<R>("FunctionKeyTapStatus", records::member("installed", &R::installed),
                            records::member("taken_shortcut", &R::taken_shortcut));
}

using FunctionKeyListener = std::function<void(std::uint8_t key_state)>;
using SwallowDecision = std::function<bool()>;

// What one tap thread shares with its callback.
struct FunctionKeyTapContext {
  FunctionKeyListener listener;
  SwallowDecision swallow;
  std::atomic<platform::EventTap*> port{nullptr};  // set once the tap exists
  std::atomic<bool> key_down{false};  // the key's state as the last flags-changed event told
};

// The tap's callback: answers true to pass the event on, false to swallow it. Only the function
// key's events reach the listener (a switched-off tap also sends a reset and is switched on).
bool function_key_tap_callback(FunctionKeyTapContext& context, const platform::TapEvent& event);

// The local monitor's handler for one flags-changed event of the application's windows.
bool function_key_monitor_handler(const FunctionKeyListener& listener,
                                  const SwallowDecision& swallow, std::int64_t key_code,
                                  std::uint64_t flags);

// Swallow while capture is on or the function key is the shortcut; otherwise while the state
// machine sees the key down or captured (a poisoned state lock: never).
bool should_swallow_function_key(ShortcutRuntime& runtime);

class FunctionKeyTapper {
 public:
  // `platform` and `clock` must outlive the tapper.
  FunctionKeyTapper(platform::FunctionKeyTap& platform, Clock& clock);
  FunctionKeyTapper(const FunctionKeyTapper&) = delete;
  FunctionKeyTapper& operator=(const FunctionKeyTapper&) = delete;
  // Removes the tap and joins the tap and retry threads.
  ~FunctionKeyTapper();

  // Main thread. The first call stores the callbacks, adds the local monitor and answers
  // start_function_key_tap; a later call drops its arguments and answers function_key_tap_alive.
  bool install_function_key_monitor(FunctionKeyListener listener, SwallowDecision swallow);
  // Main thread. Removes the local monitor, once.
  void remove_keyboard_monitor();

  // A tap runs, is valid and is switched on.
  bool function_key_tap_alive();
  // True when a tap runs afterwards: a live tap answers at once, a valid tap that was switched
  // off is switched on; otherwise a new tap thread is started (unless another start is under
  // way, no callbacks are installed or the system has no taps) and its report awaited for at
  // most 2 s. A report that comes later is dropped, and the tap runs all the same. May wait:
  // not on the main thread.
  bool start_function_key_tap();
  // The same without the wait, for the main thread (a window gaining the focus): a new tap
  // thread is started and its report left unread. Does nothing on a system without taps.
  void rearm_function_key_tap();
  // Starts a thread that calls start_function_key_tap up to 60 times, 500 ms apart, until one
  // answers true; nothing on a system without taps.
  void spawn_function_key_tap_retry();
  // After a wake: the current tap forgets that the key was down.
  void forget_key_down();

 private:
  enum State : std::uint8_t { idle = 0, starting = 1, running = 2 };

  // A thread of the tapper's and whether its body has returned.
  struct OwnedThread {
    std::shared_ptr<std::atomic<bool>> ended;
    std::jthread thread;
  };

  // The answer of a start when it is known at once, or the report of the tap thread it started.
  std::variant<bool, oneshot::Receiver<bool>> begin_start();
  void run_tap(FunctionKeyListener listener, SwallowDecision swallow, oneshot::Sender<bool> report);
  void retry();
  // Waits `delay` on the clock; false when the tapper is being destroyed.
  bool pause(Clock::Duration delay);
  bool stopping();
  // Runs `body` on a new thread of the tapper's (named `name`, unnamed when null), after joining
  // the threads whose bodies have returned, so that an ended thread gives its stack back. False,
  // with nothing started, while the tapper is being destroyed.
  template <class Body>
  bool add_thread(const char* name, Body body);

  platform::FunctionKeyTap& platform_;
  Clock& clock_;
  // Asked once: a system without taps never starts a tap thread.
  const bool has_taps_;

  Mutex tap_lock_;
  std::shared_ptr<FunctionKeyTapContext> current_ GUARDED_BY(tap_lock_);
  std::atomic<std::uint8_t> state_{idle};

  Mutex callbacks_mu_;
  bool installed_ GUARDED_BY(callbacks_mu_) = false;
  FunctionKeyListener listener_ GUARDED_BY(callbacks_mu_);
  SwallowDecision swallow_ GUARDED_BY(callbacks_mu_);
  platform::FunctionKeyTap::MonitorId monitor_ = 0;  // main thread

  Mutex threads_mu_;
  std::condition_variable stopping_changed_;
  bool stopping_ GUARDED_BY(threads_mu_) = false;
  std::vector<OwnedThread> threads_ GUARDED_BY(threads_mu_);
};

// The command get_function_key_tap_status: whether the managed tapper's tap is alive, and the
// stored combination that another application holds.
FunctionKeyTapStatus get_function_key_tap_status(app_context::AppHandle& app);

// The wake observer's block (main thread): the tap forgets the key and is retried, the
// function-key state is reset, an active controller forgets its dictation, and a recording that
// ran while the machine slept is failed on the blocking pool.
void on_system_wake(app_context::AppHandle& app);

}  // namespace corvane::shortcut
