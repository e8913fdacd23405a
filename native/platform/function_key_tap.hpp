// The function key as the input system reports it, for the shortcut that is the function key
// alone: an event tap that sees key and modifier events of every application, and a local
// monitor that sees modifier changes while the application's own windows have the focus.
//
// A global hot-key facility cannot register the function key, so the application watches the
// raw events itself and may swallow them, so that the system's own function-key behaviour does
// not fire while the key drives dictation. A tap needs the user's permission to monitor input;
// without it `create_tap` answers null; where the key never reaches the application's input (X11
// does not deliver it) `has_taps` says so once and for all.
//
// Threads: `create_tap` may be called from any thread; the tap it makes belongs to that thread,
// which runs it with `run_for` and receives its callback there. `valid`, `enabled` and `enable`
// of a tap may be called from any thread. The local monitor is added, called and removed on the
// main thread. Not copyable.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace corvane::platform {

// One event that a tap or the local monitor saw.
struct TapEvent {
  enum class Type {
    key_down,
    key_up,
    flags_changed,
    disabled_by_timeout,     // the system switched the tap off: its callback was too slow
    disabled_by_user_input,  // the system switched the tap off for secure input
    other,
  };
  Type type = Type::other;
  std::int64_t key_code = 0;
  std::uint64_t flags = 0;  // the modifier flags; the function key's flag is kFunctionKeyFlag
};

// The key codes of the function key, and its modifier flag.
inline constexpr std::int64_t kFunctionKeyCode = 63;
inline constexpr std::int64_t kFunctionKeyCodeAlternate = 179;
inline constexpr std::uint64_t kFunctionKeyFlag = 0x800000;

// Where in the input path a tap sits: before the window system routes events (hid), or where
// they enter the login session.
enum class TapLocation { hid, session };

// One installed tap. Its callback answers true to pass an event on and false to swallow it.
class EventTap {
 public:
  EventTap() = default;
  EventTap(const EventTap&) = delete;
  EventTap& operator=(const EventTap&) = delete;
  virtual ~EventTap();

  // False once the system has removed the tap for good; a removed tap sees nothing more.
  virtual bool valid() = 0;
  // Whether the tap is switched on (the system may switch it off; see TapEvent::Type).
  virtual bool enabled() = 0;
  virtual void enable(bool on) = 0;
  // On the creating thread: delivers the tap's events to its callback for `period`, or until
  // the tap becomes invalid, then returns.
  virtual void run_for(std::chrono::milliseconds period) = 0;
  // Removes the tap for good (it becomes invalid); a running `run_for` returns soon.
  virtual void invalidate() = 0;
};

class FunctionKeyTap {
 public:
  using Callback = std::function<bool(const TapEvent& event)>;
  // A flags-changed event of one of the application's windows: its key code and flags; answers
  // true to pass it on and false to swallow it.
  using MonitorHandler = std::function<bool(std::int64_t key_code, std::uint64_t flags)>;
  using MonitorId = std::uint64_t;

  FunctionKeyTap() = default;
  FunctionKeyTap(const FunctionKeyTap&) = delete;
  FunctionKeyTap& operator=(const FunctionKeyTap&) = delete;
  virtual ~FunctionKeyTap();

  // Whether this system has taps at all. False where the key never reaches the application's
  // input (X11): create_tap then always answers null, whatever the permissions, so there is
  // nothing to try again. The answer never changes for the life of the facility.
  virtual bool has_taps() = 0;

  // A tap at `location` whose events go to `callback`, enabled; null when the permission is
  // missing or no tap can be had there.
  virtual std::unique_ptr<EventTap> create_tap(TapLocation location, Callback callback) = 0;

  // Main thread. Adds the local monitor; answers its id (0 when there is no such monitor here).
  virtual MonitorId add_local_monitor(MonitorHandler handler) = 0;
  // Main thread. Removes it; an unknown id does nothing.
  virtual void remove_local_monitor(MonitorId id) = 0;
};

}  // namespace corvane::platform
