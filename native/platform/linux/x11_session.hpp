// The X11 side of the desktop: one display connection of our own, with a thread that counts what
// the server reports on it.
//
// - Selection changes: every new owner of CLIPBOARD or PRIMARY and every owner that goes away
//   (XFixes), counted for each selection.
// - The user's input: raw key presses and left and right button presses of every device except
//   the XTEST ones (XInput2), so that keystrokes we post ourselves are not the user's input.
//   Besides, the presses that may type into a window, from every device, XTEST included (other
//   programs type through it too): keys that are no modifiers, pressed without Control, Alt or
//   Super held, and the left, middle and right buttons.
// - Keyboard layout changes (XKB group, keymap or keyboard), handed to a callback.
// It also finds the active window and its application, posts the paste keystroke (XTest) and
// answers what a key types in the current layout.
//
// Counters are read after a round trip to the server, so that whatever the server did before the
// call (our own clipboard write on another connection included) is counted. X errors on this
// connection (a window that went away while we read it) are absorbed.
//
// Threads: every method may be called from any thread; one lock serialises the connection. The
// layout callback runs on the session's own thread, never under that lock. Not copyable.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "base/mutex.hpp"
#include "platform/desktop.hpp"
#include "platform/linux/paste_chord.hpp"

typedef struct _XDisplay Display;

namespace corvane::platform {

// The two selections that hold text for pasting: CLIPBOARD (what the user copied) and PRIMARY
// (what the user last selected, pasted by a middle click or Shift+Insert).
enum class Selection { clipboard, primary };

// The toplevel window that has the keyboard focus, with what identifies its application.
struct X11ActiveWindow {
  unsigned long window = 0;  // the toplevel
  unsigned long focus = 0;   // the window that holds the input focus (the toplevel or a child)
  std::int32_t pid = 0;
  std::optional<std::string> instance;   // WM_CLASS instance name
  std::optional<std::string> app_class;  // WM_CLASS class name
  std::optional<std::string> title;      // _NET_WM_NAME, else WM_NAME
};

class X11Session {
 public:
  // Opens the display of $DISPLAY; nullptr when there is none or it lacks XFixes, XInput2, XKB or
  // XTest.
  static std::unique_ptr<X11Session> open();
  ~X11Session();
  X11Session(const X11Session&) = delete;
  X11Session& operator=(const X11Session&) = delete;

  std::int64_t change_count(Selection selection);
  InputCounters input_counters();
  // The presses that may type into a window (see above), our own paste chords included.
  std::uint64_t text_input_count();
  // Whether any client owns the selection now.
  bool has_owner(Selection selection);
  // Gives the selection up to nobody, whoever owns it (it is then empty).
  void clear_owner(Selection selection);

  // The client that created `window` and its process (X-Resource extension), for telling whose
  // request a selection request is; nothing when the window is gone or the server cannot say
  // (pid 0 when the server knows the client but not its process).
  struct WindowClient {
    unsigned long client = 0;  // the client's resource base, the same for all its windows
    std::int32_t pid = 0;
  };
  std::optional<WindowClient> window_client(unsigned long window);

  // The active window (_NET_ACTIVE_WINDOW, or the input focus when no window manager sets it)
  // and its application; nothing when no toplevel with a process id has the focus.
  std::optional<X11ActiveWindow> active_window();
  // The same without the focus field (left 0) where the window manager names the active window:
  // one round trip while the active toplevel stays the same.
  std::optional<X11ActiveWindow> active_toplevel();

  // The key code of "v" in the keymap (any group); what `key_code` types with Control held in the
  // current group, ignoring dead keys.
  std::uint16_t keysym_v_code();
  std::optional<Text16> characters_with_control(std::uint16_t key_code);
  // The chord of `paste` (with `v_key_code` as the key of "v"), pressed and released through
  // XTest, only while `pid` owns the active window. Answers whether it was posted.
  bool post_paste_chord(PasteChord paste, std::uint16_t v_key_code, std::int32_t pid);

  // Runs after each layout change, on the session's thread; replaces the earlier callback.
  void set_layout_changed(std::function<void()> callback);

 private:
  // The extensions' numbers are given here, before the thread that reads them starts.
  X11Session(Display* display, int xfixes_event_base, int xi_opcode, int xkb_event_base);
  // Reads every queued event and counts it.
  void drain_locked() REQUIRES(mu_);
  // Whether a press of `key_code` may type: it is no modifier key and no shortcut modifier is held
  // now (one round trip).
  bool may_type_locked(int key_code) REQUIRES(mu_);
  void run(std::stop_token stop) EXCLUDES(mu_);
  // `with_focus`: also ask which window holds the input focus (another round trip, needed only
  // to find the focused element).
  std::optional<X11ActiveWindow> active_window_locked(bool with_focus) REQUIRES(mu_);
  unsigned long atom_of(Selection selection) REQUIRES(mu_);
  // Forgets the kept application of the active toplevel when `event` says it went away or
  // changed what identifies it.
  void note_window_event_locked(const void* event) REQUIRES(mu_);

  Mutex mu_;
  Display* display_ GUARDED_BY(mu_);
  const int xfixes_event_base_;
  const int xi_opcode_;
  const int xkb_event_base_;
  unsigned long clipboard_atom_ GUARDED_BY(mu_) = 0;
  unsigned long primary_atom_ GUARDED_BY(mu_) = 0;
  bool has_xres_ GUARDED_BY(mu_) = false;
  std::set<int> xtest_devices_ GUARDED_BY(mu_);
  std::int64_t clipboard_changes_ GUARDED_BY(mu_) = 0;
  std::int64_t primary_changes_ GUARDED_BY(mu_) = 0;
  InputCounters counters_ GUARDED_BY(mu_);
  std::uint64_t text_input_ GUARDED_BY(mu_) = 0;
  bool layout_changed_pending_ GUARDED_BY(mu_) = false;
  // The last active toplevel with its application, read once while it lives: the checks around a
  // paste ask for the active window several times, and its process and class do not change. The
  // session watches that window, so its end or a change of those properties drops the record.
  std::optional<X11ActiveWindow> kept_active_ GUARDED_BY(mu_);

  Mutex callback_mu_;
  std::function<void()> layout_changed_ GUARDED_BY(callback_mu_);

  int wake_fd_ = -1;
  std::jthread thread_;
};

}  // namespace corvane::platform
