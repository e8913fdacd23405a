#include "platform/linux/x11_global_shortcuts.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/mutex.hpp"
#include "base/threads.hpp"

namespace corvane::platform {
namespace {

// The one connection whose errors a grab is collecting, and what it saw; Xlib's error handler
// is process-wide, so errors of other connections go on to the handler that was there before.
std::atomic<Display*> g_trapped_display{nullptr};
std::atomic<unsigned char> g_trapped_error{0};
XErrorHandler g_previous_handler = nullptr;

int trap_errors(Display* display, XErrorEvent* error) {
  if (display == g_trapped_display.load()) {
    if (g_trapped_error.load() == 0) g_trapped_error = error->error_code;
    return 0;
  }
  return g_previous_handler ? g_previous_handler(display, error) : 0;
}

// Runs `requests` and a round trip with the errors of `display` collected; answers the first
// error code (0 for none). Main thread only. Not analysed: `requests` needs the lock that its
// caller holds, which the analysis does not carry into a template's call of it.
template <class F>
unsigned char with_errors_trapped(Display* display, F&& requests) NO_THREAD_SAFETY_ANALYSIS {
  g_trapped_error = 0;
  g_trapped_display = display;
  g_previous_handler = XSetErrorHandler(trap_errors);
  requests();
  XSync(display, False);
  XSetErrorHandler(g_previous_handler);
  g_trapped_display = nullptr;
  return g_trapped_error.load();
}

unsigned int modifier_mask(const Accelerator& combination) {
  unsigned int mask = 0;
  if (combination.control) mask |= ControlMask;
  if (combination.shift) mask |= ShiftMask;
  if (combination.alt) mask |= Mod1Mask;
  if (combination.super_key) mask |= Mod4Mask;
  return mask;
}

constexpr unsigned int kCombinationModifiers = ControlMask | ShiftMask | Mod1Mask | Mod4Mask;

KeySym keysym_of(const std::string& key) {
  // A printable ASCII character's keysym is its code.
  if (key.size() == 1) return static_cast<KeySym>(static_cast<unsigned char>(key[0]));
  return XStringToKeysym(std::string(keysym_name(key)).c_str());
}

// The modifier bit that holds `keysym`'s key in this keymap; 0 when none does.
unsigned int modifier_holding(Display* display, XModifierKeymap* map, KeySym keysym) {
  KeyCode code = XKeysymToKeycode(display, keysym);
  if (code == 0) return 0;
  for (int modifier = 0; modifier < 8; ++modifier) {
    for (int k = 0; k < map->max_keypermod; ++k) {
      if (map->modifiermap[modifier * map->max_keypermod + k] == code) return 1u << modifier;
    }
  }
  return 0;
}

struct Registration {
  Accelerator combination;
  KeyCode key_code = 0;
  unsigned int modifiers = 0;
  bool down = false;
};

struct KeyReport {
  Accelerator combination;
  GlobalShortcuts::KeyState state;
  bool cancel = false;  // a press of the held cancel key; the other fields say nothing then
};

}  // namespace

struct X11GlobalShortcuts::Connection {
  // Guards the members below; the display itself is used on the main thread only.
  Mutex mu;
  Display* display GUARDED_BY(mu) = nullptr;
  // Every subset of the lock modifiers.
  std::vector<unsigned int> lock_combinations GUARDED_BY(mu);
  std::vector<Registration> registrations GUARDED_BY(mu);
  Handler handler GUARDED_BY(mu);
  std::function<void()> cancel_handler GUARDED_BY(mu);
  // The cancel key: Escape's key code and the modifier states grabbed for it (AnyModifier, or
  // one per lock-key state when another client holds Escape with some modifier); empty when not
  // held.
  KeyCode cancel_code GUARDED_BY(mu) = 0;
  std::vector<unsigned int> cancel_grabs GUARDED_BY(mu);
  bool cancel_down GUARDED_BY(mu) = false;

  // The watcher: waits for the connection to become readable and hands the reading over.
  int wake_pipe[2] = {-1, -1};
  std::jthread watcher;
  Mutex drain_mu;
  std::condition_variable drained_changed;
  bool drain_pending GUARDED_BY(drain_mu) = false;
  bool stopping GUARDED_BY(drain_mu) = false;

  ~Connection() {
    for (int fd : wake_pipe) {
      if (fd >= 0) ::close(fd);
    }
  }

  ShellResult<> open() REQUIRES(mu) {
    if (display) return {};
    display = XOpenDisplay(nullptr);
    if (!display) return unexpected(ShellError{"cannot connect to the X display"});
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display, True, &supported);
    std::vector<unsigned int> locks = {LockMask};
    if (XModifierKeymap* map = XGetModifierMapping(display)) {
      for (KeySym lock : {XK_Num_Lock, XK_Scroll_Lock}) {
        unsigned int bit = modifier_holding(display, map, lock);
        if (bit != 0 && std::find(locks.begin(), locks.end(), bit) == locks.end()) {
          locks.push_back(bit);
        }
      }
      XFreeModifiermap(map);
    }
    for (unsigned int subset = 0; subset < (1u << locks.size()); ++subset) {
      unsigned int mask = 0;
      for (std::size_t i = 0; i < locks.size(); ++i) {
        if (subset & (1u << i)) mask |= locks[i];
      }
      lock_combinations.push_back(mask);
    }
    return {};
  }

  void grab(const Registration& r, Window root) REQUIRES(mu) {
    for (unsigned int locks : lock_combinations) {
      XGrabKey(display, r.key_code, r.modifiers | locks, root, False, GrabModeAsync, GrabModeAsync);
    }
  }
  void ungrab(const Registration& r, Window root) REQUIRES(mu) {
    for (unsigned int locks : lock_combinations) {
      XUngrabKey(display, r.key_code, r.modifiers | locks, root);
    }
  }

  // Main thread. Takes Escape with every modifier state at once; where another
  // client holds one of them, the request fails whole (BadAccess) and Escape is taken per
  // lock-key state instead, so that Caps Lock or Num Lock being on does not let it through.
  ShellResult<> grab_cancel_key(Window root) REQUIRES(mu) {
    if (!cancel_grabs.empty()) return {};
    cancel_code = XKeysymToKeycode(display, XK_Escape);
    if (cancel_code == 0) return unexpected(ShellError{"no key of this keyboard gives Escape"});
    unsigned char error = with_errors_trapped(display, [&]() REQUIRES(mu) {
      XGrabKey(display, cancel_code, AnyModifier, root, False, GrabModeAsync, GrabModeAsync);
    });
    if (error == 0) {
      cancel_grabs = {AnyModifier};
      return {};
    }
    if (error != BadAccess) return unexpected(ShellError{"the X server refused to grab Escape"});
    for (unsigned int locks : lock_combinations) {
      if (with_errors_trapped(display, [&]() REQUIRES(mu) {
            XGrabKey(display, cancel_code, locks, root, False, GrabModeAsync, GrabModeAsync);
          }) == 0) {
        cancel_grabs.push_back(locks);
      }
    }
    if (cancel_grabs.empty()) {
      return unexpected(ShellError{"Escape is already taken by another application"});
    }
    return {};
  }
  void ungrab_cancel_key(Window root) REQUIRES(mu) {
    for (unsigned int modifiers : cancel_grabs) {
      XUngrabKey(display, cancel_code, modifiers, root);
    }
    cancel_grabs.clear();
    cancel_down = false;
  }

  // Main thread: reads every queued event and answers the presses and releases
  // of registered combinations and the presses of the held cancel key, auto-repeat left out.
  std::vector<KeyReport> read_events() REQUIRES(mu) {
    std::vector<KeyReport> reports;
    if (!display) return reports;
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != KeyPress && event.type != KeyRelease) continue;
      const XKeyEvent& key = event.xkey;
      // Also while a held combination has the whole keyboard (its press activated the grab), so
      // that Escape cancels a dictation whose shortcut is still down.
      if (!cancel_grabs.empty() && key.keycode == cancel_code) {
        if (event.type == KeyRelease) {
          cancel_down = false;
        } else if (!cancel_down) {
          cancel_down = true;
          reports.push_back({Accelerator{}, KeyState::pressed, true});
        }
        continue;
      }
      for (Registration& r : registrations) {
        if (r.key_code != key.keycode) continue;
        if (event.type == KeyPress) {
          if ((key.state & kCombinationModifiers) != r.modifiers || r.down) continue;
          r.down = true;
          reports.push_back({r.combination, KeyState::pressed});
        } else if (r.down) {
          r.down = false;
          reports.push_back({r.combination, KeyState::released});
        }
      }
    }
    return reports;
  }
};

namespace {

using Connection = X11GlobalShortcuts::Connection;

// Main thread: reads the events and calls the handlers with no lock held, so that they may
// register, unregister or give the cancel key back.
void drain(Connection& c) {
  std::vector<KeyReport> reports;
  GlobalShortcuts::Handler handler;
  std::function<void()> cancel_handler;
  {
    MutexLock lock(c.mu);
    reports = c.read_events();
    handler = c.handler;
    cancel_handler = c.cancel_handler;
  }
  for (const KeyReport& report : reports) {
    if (report.cancel) {
      if (cancel_handler) cancel_handler();
    } else if (handler) {
      handler(report.combination, report.state);
    }
  }
}

void watch(std::shared_ptr<Connection> c, AppLoop* loop, int x_fd) {
  for (;;) {
    pollfd fds[2] = {{x_fd, POLLIN, 0}, {c->wake_pipe[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return;
    {
      MutexLock lock(c->drain_mu);
      if (c->stopping) return;
      c->drain_pending = true;
    }
    bool posted = loop->post([c] {
      drain(*c);
      {
        MutexLock lock(c->drain_mu);
        c->drain_pending = false;
      }
      c->drained_changed.notify_all();
    });
    if (!posted) return;
    // Until the main thread has read what is there, the connection stays readable.
    MutexLock lock(c->drain_mu);
    lock.wait(c->drained_changed,
              [&]() REQUIRES(c->drain_mu) { return !c->drain_pending || c->stopping; });
    if (c->stopping) return;
  }
}

}  // namespace

X11GlobalShortcuts::X11GlobalShortcuts(AppLoop& loop)
    : loop_(loop), connection_(std::make_shared<Connection>()) {}

X11GlobalShortcuts::~X11GlobalShortcuts() {
  Connection& c = *connection_;
  {
    MutexLock lock(c.drain_mu);
    c.stopping = true;
  }
  c.drained_changed.notify_all();
  if (c.wake_pipe[1] >= 0) (void)::write(c.wake_pipe[1], "x", 1);
  if (c.watcher.joinable()) c.watcher.join();
  MutexLock lock(c.mu);
  if (c.display) {
    Window root = DefaultRootWindow(c.display);
    for (const Registration& r : c.registrations) c.ungrab(r, root);
    c.ungrab_cancel_key(root);
    XCloseDisplay(c.display);
    c.display = nullptr;
  }
}

void X11GlobalShortcuts::set_handler(Handler handler) {
  MutexLock lock(connection_->mu);
  connection_->handler = std::move(handler);
}

ShellResult<> X11GlobalShortcuts::register_shortcut(std::string_view text) {
  auto parsed = parse_accelerator(text);
  if (!parsed) return unexpected(ShellError{parsed.error()});
  std::shared_ptr<Connection> c = connection_;
  auto answer = run_on_main_thread(loop_, [&]() -> ShellResult<> {
    MutexLock lock(c->mu);
    if (auto opened = open_and_watch(c); !opened) return opened;
    for (const Registration& r : c->registrations) {
      if (r.combination == *parsed) return {};
    }
    Registration r;
    r.combination = *parsed;
    r.modifiers = modifier_mask(*parsed);
    KeySym keysym = keysym_of(parsed->key);
    r.key_code = keysym == NoSymbol ? 0 : XKeysymToKeycode(c->display, keysym);
    if (r.key_code == 0) {
      return unexpected(ShellError{"no key of this keyboard gives " + std::string(text)});
    }
    Window root = DefaultRootWindow(c->display);
    unsigned char error =
        with_errors_trapped(c->display, [&]() REQUIRES(c->mu) { c->grab(r, root); });
    if (error != 0) {
      // Part of the combinations may have been grabbed before the refusal.
      (void)with_errors_trapped(c->display, [&]() REQUIRES(c->mu) { c->ungrab(r, root); });
      return unexpected(ShellError{error == BadAccess
                                       ? "the shortcut " + std::string(text) +
                                             " is already taken by another application"
                                       : "the X server refused the shortcut " + std::string(text)});
    }
    c->registrations.push_back(r);
    return {};
  });
  // The round trip may have queued events that the watcher will not be woken for.
  (void)loop_.post([c] { drain(*c); });
  return answer;
}

ShellResult<> X11GlobalShortcuts::open_and_watch(const std::shared_ptr<Connection>& c)
    REQUIRES(c->mu) {
  if (auto opened = c->open(); !opened) return opened;
  if (!c->watcher.joinable()) {
    if (::pipe2(c->wake_pipe, O_CLOEXEC) != 0) {
      return unexpected(ShellError{"cannot watch the X display"});
    }
    c->watcher = threads::start_named_thread("corvane-hot-keys", watch, c, &loop_,
                                             ConnectionNumber(c->display));
  }
  return {};
}

ShellResult<> X11GlobalShortcuts::unregister_shortcut(std::string_view text) {
  auto parsed = parse_accelerator(text);
  if (!parsed) return unexpected(ShellError{parsed.error()});
  std::shared_ptr<Connection> c = connection_;
  return run_on_main_thread(loop_, [&]() -> ShellResult<> {
    MutexLock lock(c->mu);
    auto it = std::find_if(c->registrations.begin(), c->registrations.end(),
                           [&](const Registration& r) { return r.combination == *parsed; });
    if (it == c->registrations.end()) {
      return unexpected(ShellError{"the shortcut " + std::string(text) + " is not registered"});
    }
    Window root = DefaultRootWindow(c->display);
    (void)with_errors_trapped(c->display, [&]() REQUIRES(c->mu) { c->ungrab(*it, root); });
    c->registrations.erase(it);
    return {};
  });
}

bool X11GlobalShortcuts::is_registered(std::string_view text) {
  auto parsed = parse_accelerator(text);
  if (!parsed) return false;
  MutexLock lock(connection_->mu);
  return std::any_of(connection_->registrations.begin(), connection_->registrations.end(),
                     [&](const Registration& r) { return r.combination == *parsed; });
}

}  // namespace corvane::platform

namespace corvane::platform {

void X11GlobalShortcuts::set_cancel_handler(std::function<void()> handler) {
  MutexLock lock(connection_->mu);
  connection_->cancel_handler = std::move(handler);
}

ShellResult<> X11GlobalShortcuts::hold_cancel_key(bool held) {
  std::shared_ptr<Connection> c = connection_;
  auto answer = run_on_main_thread(loop_, [&]() -> ShellResult<> {
    MutexLock lock(c->mu);
    if (!held) {
      if (c->display)
        (void)with_errors_trapped(c->display, [&]() REQUIRES(c->mu) {
          c->ungrab_cancel_key(DefaultRootWindow(c->display));
        });
      return {};
    }
    if (auto opened = open_and_watch(c); !opened) return opened;
    return c->grab_cancel_key(DefaultRootWindow(c->display));
  });
  // The round trip may have queued events that the watcher will not be woken for.
  (void)loop_.post([c] { drain(*c); });
  return answer;
}

bool X11GlobalShortcuts::holds_cancel_key() {
  MutexLock lock(connection_->mu);
  return !connection_->cancel_grabs.empty();
}

}  // namespace corvane::platform
