/*
 * Runs the function key's event tap on a thread of its own and turns raw key events into state
 * reports for a listener, with a swallow decision saying whether an event goes on to other
 * applications. A start claims state_ from idle and spawns run_tap, which publishes its context in
 * current_ under tap_lock_ before it reports success. From then on health checks, re-enabling and
 * the destructor reach the tap through current_. Retry and tap threads sleep in pause, which the
 * destructor wakes through stopping_. The callbacks have to be installed before a start can
 * succeed.
 */
#include "shortcut/tap.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include "app_context/service_lookups.hpp"
#include "base/threads.hpp"
#include "dictation/watchers.hpp"
#include "shortcut/controller.hpp"
#include "shortcut/registration.hpp"

namespace corvane::shortcut {
namespace {

using platform::TapEvent;

constexpr Clock::Duration kTapSettle = std::chrono::milliseconds(100);
constexpr auto kTapRunPeriod = std::chrono::milliseconds(500);
constexpr Clock::Duration kRetryPause = std::chrono::milliseconds(500);
// If all attempts fail, the retries span at least 29.5 s: 59 pauses of 500 ms, since none follows
// the last attempt.
constexpr int kRetryAttempts = 60;

bool is_function_key_code(std::int64_t code) {
  return code == platform::kFunctionKeyCode || code == platform::kFunctionKeyCodeAlternate;
}

std::uint8_t key_state_of(std::uint64_t flags) {
  return (flags & platform::kFunctionKeyFlag) != 0 ? kKeyDown : kKeyUp;
}

}  // namespace

bool function_key_tap_callback(FunctionKeyTapContext& context, const TapEvent& event) {
  switch (event.type) {
    case TapEvent::Type::disabled_by_timeout:
    case TapEvent::Type::disabled_by_user_input:
      // Key events may have been lost while the tap was off.
      context.key_down = false;
      context.listener(kKeyReset);
      if (platform::EventTap* port = context.port) port->enable(true);
      return true;
    case TapEvent::Type::key_down:
    case TapEvent::Type::key_up:
      // The key's own up and down events tell nothing its flags do not; only swallow them.
      if (!is_function_key_code(event.key_code)) return true;
      break;
    case TapEvent::Type::flags_changed: {
      std::uint8_t state = key_state_of(event.flags);
      // exchange stores the new state and yields the old one in a single step. Down then up gives
      // was_down true and the release is reported; a change with the key up before and after, such
      // as another modifier's, is passed on without a report or a swallow.
      bool was_down = context.key_down.exchange(state == kKeyDown);
      if (state != kKeyDown && !was_down) return true;
      context.listener(state);
      break;
    }
    case TapEvent::Type::other:
      return true;
  }
  return !context.swallow();
}

bool function_key_monitor_handler(const FunctionKeyListener& listener,
                                  const SwallowDecision& swallow, std::int64_t key_code,
                                  std::uint64_t flags) {
  if (!is_function_key_code(key_code)) return true;
  listener(key_state_of(flags));
  return !swallow();
}

bool should_swallow_function_key(ShortcutRuntime& runtime) {
  if (runtime.capture_active || runtime.function_key_enabled) return true;
  auto state = runtime.state.lock();
  if (!state) return false;
  // If the shortcut is switched off while the key is held, this keeps the rest of that press
  // swallowed for as long as the state machine still shows it.
  return (*state)->key_down || (*state)->captured;
}

FunctionKeyTapper::FunctionKeyTapper(platform::FunctionKeyTap& platform, Clock& clock)
    : platform_(platform), clock_(clock), has_taps_(platform.has_taps()) {}

FunctionKeyTapper::~FunctionKeyTapper() {
  std::vector<OwnedThread> threads;
  {
    MutexLock lock(threads_mu_);
    // The flag and the swap share one lock hold: add_thread either has put its thread into the
    // list taken here or finds stopping_ set and starts nothing.
    stopping_ = true;
    threads.swap(threads_);
  }
  stopping_changed_.notify_all();
  {
    MutexLock lock(tap_lock_);
    if (current_) {
      if (platform::EventTap* port = current_->port) port->invalidate();
    }
  }
  // Joined with no lock held, because the threads take threads_mu_ in pause and stopping, and
  // tap_lock_ when a tap ends.
  for (OwnedThread& t : threads) {
    if (t.thread.joinable()) t.thread.join();
  }
}

bool FunctionKeyTapper::install_function_key_monitor(FunctionKeyListener listener,
                                                     SwallowDecision swallow) {
  {
    MutexLock lock(callbacks_mu_);
    // function_key_tap_alive takes tap_lock_ while callbacks_mu_ is held here. Code holding
    // tap_lock_ must therefore not take callbacks_mu_; begin_start releases the first before it
    // takes the second.
    if (installed_) return function_key_tap_alive();
    installed_ = true;
    listener_ = listener;
    swallow_ = swallow;
  }
  monitor_ =
      platform_.add_local_monitor([listener, swallow](std::int64_t key_code, std::uint64_t flags) {
        return function_key_monitor_handler(listener, swallow, key_code, flags);
      });
  return start_function_key_tap();
}

void FunctionKeyTapper::remove_keyboard_monitor() {
  platform_.remove_local_monitor(std::exchange(monitor_, 0));
}

bool FunctionKeyTapper::function_key_tap_alive() {
  MutexLock lock(tap_lock_);
  if (state_ != running || !current_) return false;
  // The pointer stays good while the lock is held: run_tap clears current_ under the same lock
  // before its tap is destroyed.
  platform::EventTap* port = current_->port;
  return port && port->valid() && port->enabled();
}

template <class Body>
bool FunctionKeyTapper::add_thread(const char* name, Body body) {
  std::vector<OwnedThread> ended;
  {
    MutexLock lock(threads_mu_);
    if (stopping_) return false;
    // Running threads stay in front and ended ones move to the back, to be joined once the lock is
    // free. A retry thread that comes here through begin_start is still running its body, so it
    // cannot be asked to join itself.
    auto first_ended = std::stable_partition(threads_.begin(), threads_.end(),
                                             [](const OwnedThread& t) { return !*t.ended; });
    ended.insert(ended.end(), std::make_move_iterator(first_ended),
                 std::make_move_iterator(threads_.end()));
    threads_.erase(first_ended, threads_.end());
    auto flag = std::make_shared<std::atomic<bool>>(false);
    auto run = [flag, body = std::move(body)]() mutable {
      body();
      *flag = true;
    };
    threads_.push_back(OwnedThread{flag, name ? threads::start_named_thread(name, std::move(run))
                                              : std::jthread(std::move(run))});
  }
  // Their bodies have returned: each join waits only for the thread's last instructions.
  for (OwnedThread& t : ended) t.thread.join();
  return true;
}

std::variant<bool, oneshot::Receiver<bool>> FunctionKeyTapper::begin_start() {
  if (!has_taps_) return false;
  if (function_key_tap_alive()) return true;
  {
    MutexLock lock(tap_lock_);
    if (current_) {
      if (platform::EventTap* port = current_->port) {
        if (port->valid()) {
          port->enable(true);
          return port->enabled();
        }
        // The tap is dead but its thread has not cleaned up yet. Freeing the state here lets a
        // replacement start at once; the exchange leaves a start already under way alone.
        std::uint8_t was_running = running;
        state_.compare_exchange_strong(was_running, idle);
      }
    }
  }
  std::uint8_t was_idle = idle;
  if (!state_.compare_exchange_strong(was_idle, starting)) return false;
  FunctionKeyListener listener;
  SwallowDecision swallow;
  {
    MutexLock lock(callbacks_mu_);
    listener = listener_;
    swallow = swallow_;
  }
  if (!listener || !swallow) {
    state_ = idle;
    return false;
  }
  auto [report, reported] = oneshot::channel<bool>();
  const bool started =
      add_thread("velloth-function-key-tap",
                 [this, listener = std::move(listener), swallow = std::move(swallow),
                  report = std::move(report)]() mutable {
                   run_tap(std::move(listener), std::move(swallow), std::move(report));
                 });
  if (!started) {
    state_ = idle;
    return false;
  }
  return std::move(reported);
}

bool FunctionKeyTapper::start_function_key_tap() {
  auto begun = begin_start();
  if (bool* answer = std::get_if<bool>(&begun)) return *answer;
  auto started = oneshot::recv_within_two_seconds(std::get<oneshot::Receiver<bool>>(begun), clock_);
  return started && *started;
}

void FunctionKeyTapper::rearm_function_key_tap() { (void)begin_start(); }

void FunctionKeyTapper::run_tap(FunctionKeyListener listener, SwallowDecision swallow,
                                oneshot::Sender<bool> report) {
  if (!pause(kTapSettle)) {
    state_ = idle;
    return;
  }
  auto context = std::make_shared<FunctionKeyTapContext>();
  context->listener = std::move(listener);
  context->swallow = std::move(swallow);
  std::unique_ptr<platform::EventTap> tap;
  for (platform::TapLocation location :
       {platform::TapLocation::hid, platform::TapLocation::session}) {
    tap = platform_.create_tap(location, [context](const TapEvent& event) {
      return function_key_tap_callback(*context, event);
    });
    if (tap) break;
  }
  if (!tap) {
    // The state goes back to idle before the report, so a caller that hears false can start again
    // at once.
    state_ = idle;
    (void)report.send(false);
    return;
  }
  // Set before the tap is switched on, so that the callback can switch it on again if the system
  // turns it off.
  context->port = tap.get();
  tap->enable(true);
  {
    MutexLock lock(tap_lock_);
    current_ = context;
    state_ = running;
  }
  (void)report.send(true);
  while (tap->valid() && !stopping()) tap->run_for(kTapRunPeriod);
  {
    MutexLock lock(tap_lock_);
    // A replacement may already have published its own context, which must stay. If a new start
    // has only moved state_ to starting, the context is cleared and the exchange fails, leaving
    // that start's claim intact.
    if (current_ == context) {
      current_.reset();
      std::uint8_t was_running = running;
      state_.compare_exchange_strong(was_running, idle);
    }
  }
  context->port = nullptr;
}

void FunctionKeyTapper::spawn_function_key_tap_retry() {
  if (!has_taps_) return;
  (void)add_thread(nullptr, [this] { retry(); });
}

void FunctionKeyTapper::retry() {
  for (int attempt = 1; attempt <= kRetryAttempts; ++attempt) {
    if (start_function_key_tap()) return;
    if (attempt == kRetryAttempts || !pause(kRetryPause)) return;
  }
}

void FunctionKeyTapper::forget_key_down() {
  MutexLock lock(tap_lock_);
  // With the flag cleared, a later change that shows the key up counts as no release and is passed
  // on unreported.
  if (current_) current_->key_down = false;
}

bool FunctionKeyTapper::stopping() {
  MutexLock lock(threads_mu_);
  return stopping_;
}

bool FunctionKeyTapper::pause(Clock::Duration delay) {
  MutexLock lock(threads_mu_);
  Clock::Duration deadline = clock_.now() + delay;
  return !clock_.wait_until(
      lock, stopping_changed_, deadline, [this]() REQUIRES(threads_mu_) { return stopping_; },
      /*drives_time=*/false);
}

FunctionKeyTapStatus get_function_key_tap_status(app_context::AppHandle& app) {
  auto tapper = app_context::lookup_function_key_tapper(app.services);
  return FunctionKeyTapStatus{tapper && tapper->function_key_tap_alive(), taken_shortcut(app)};
}

void on_system_wake(app_context::AppHandle& app) {
  if (auto tapper = app_context::lookup_function_key_tapper(app.services)) {
    tapper->forget_key_down();
    tapper->spawn_function_key_tap_retry();
  }
  if (auto runtime = app_context::lookup_shortcut_runtime(app.services)) {
    (void)reset_function_key_state(*runtime);
  }
  if (auto controller = app_context::lookup_shortcut_controller(app.services)) {
    // The flags' lock ends with this block, before dictation is told of the wake. Each lookup may
    // find nothing, and the dictation notice is sent regardless.
    if (auto flags = controller->flags.lock(); flags && (*flags)->active) {
      (*flags)->active = false;
      (*flags)->pressed = false;
    }
  }
  dictation::notice_system_wake(app.services, dictation::blocking_spawner(app.runtime));
}

}  // namespace corvane::shortcut
