// The shell's windows and their pages (see shell.hpp): web-view windows that the application
// creates, places, shows and turns into floating panels, the command calls that their pages
// make into the core (IPC), and the events the core pushes to them.
//
// Pages are served from the application's own scheme and reach nothing else: the shell refuses
// navigation away from that scheme, new windows and every permission request of a page. The
// window of a call is the window whose web view delivered it, never something the page says.
//
// Threads: as shell.hpp says. Not copyable.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/mutex.hpp"
#include "platform/shell.hpp"

namespace corvane::platform {

// Whether the application shows up as a regular application (with its menu bar), as an
// accessory (tray only), or not at all; the numbers are the policies' stored values.
enum class ActivationPolicy { regular = 0, accessory = 1, prohibited = 2 };

// Screen positions and areas are physical pixels of the whole screen, origin top left, y
// growing downwards; window sizes are logical pixels (physical pixels over the scale factor).
struct ScreenPoint {
  int x = 0;
  int y = 0;
  bool operator==(const ScreenPoint&) const = default;
};

struct ScreenRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const ScreenRect&) const = default;
};

// One monitor: the part of it that windows may use (without panels and docks) and the number
// of physical pixels per logical pixel.
struct Monitor {
  ScreenRect work_area;
  double scale_factor = 1.0;
  bool operator==(const Monitor&) const = default;
};

// Where a window stands among the others: ordinary, above ordinary windows (a floating panel),
// or above everything but the screen saver (the floating bar). The numbers are the levels'
// stored values.
enum class WindowLevel { normal = 0, floating = 4, top = 1000 };

// How a floating panel behaves: it stays above ordinary windows on every workspace, has no
// taskbar or pager entry and never becomes the application's main window. One that cannot take
// focus never takes the keyboard from another window, also not when it is shown.
struct PanelStyle {
  bool takes_focus = true;
};

// The options of a new web-view window. Sizes are logical pixels; 0 means no minimum.
struct WindowOptions {
  std::string label;  // the name the application finds the window by; unique
  std::string page;   // path and query inside the application's scheme ("index.html?surface=hub")
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool visible = false;
  bool decorated = true;
  bool transparent = false;
  bool resizable = true;
  bool always_on_top = false;
  bool focusable = true;
  bool centered = false;
  bool visible_on_all_workspaces = false;
};

// What happened to one window.
struct WindowEvent {
  enum class Kind {
    close_requested,  // the user or the system asked to close it; see prevent_close()
    focused,          // it gained the keyboard focus
    unfocused,        // it lost it
    page_reset,       // its page lost its state: the web process ended (the page is reloaded) or
                      // a new document started loading in it
    destroyed,
  };
  std::string label;
  Kind kind = Kind::focused;

  // Keeps the window open after close_requested; ignored for other kinds.
  void prevent_close() { close_prevented = true; }
  bool close_prevented = false;
};

// The answer to one command call of a page. The first answer wins and later ones are ignored;
// a call that nobody answered by the time the last reference goes is answered as failed with
// the JSON string "command ended without an answer", so no page waits for ever. Safe to answer
// from any thread.
class Reply {
 public:
  // Delivers an answer to the page: `ok` with the result's JSON text, or not with the error's
  // JSON value. Called at most once, on the answering thread.
  using Deliver = std::function<void(bool ok, std::string json)>;

  explicit Reply(Deliver deliver) : deliver_(std::move(deliver)) {}
  ~Reply();
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;

  // Answers with the result's compact JSON text. False when the call was already answered.
  bool succeed(std::string result_json);
  // Answers with an error value (JSON text, usually a string). False when already answered.
  bool fail(std::string error_json);
  bool answered();

 private:
  bool answer(bool ok, std::string json);

  Mutex mutex_;
  Deliver deliver_ GUARDED_BY(mutex_);  // empty once answered
};

using ReplyHandle = std::shared_ptr<Reply>;

// Receives every command call of a page: the label of the window that made it, the command
// name, the arguments as JSON text (an object) and the reply. Answers whether it took the call;
// a call that it does not take is rejected with "Command <name> not found". It may answer now or
// later, from any thread.
using CommandHandler = std::function<bool(std::string_view window_label, std::string_view command,
                                          std::string_view args_json, ReplyHandle reply)>;

class WebWindows {
 public:
  WebWindows() = default;
  WebWindows(const WebWindows&) = delete;
  WebWindows& operator=(const WebWindows&) = delete;
  virtual ~WebWindows();

  // ---- Command calls of the pages (set before run, or on the main thread while it runs)

  virtual void set_command_handler(CommandHandler handler) = 0;

  // ---- Windows

  // Main thread. Creates the window and starts loading its page. Fails for a label in use.
  virtual ShellResult<> create_window(const WindowOptions& options) = 0;
  // The window's own handler, called before the run-event handler sees the same event; one per
  // window, the last one set wins. Main thread.
  virtual ShellResult<> set_window_event_handler(std::string_view label,
                                                 std::function<void(WindowEvent&)> handler) = 0;
  // Whether a window with this label exists.
  virtual bool has_window(std::string_view label) = 0;
  // Main thread. Whether the window has the keyboard focus (or is the desktop's active window
  // while a key grab holds the keyboard); an error when there is no such window.
  virtual ShellResult<bool> window_focused(std::string_view label) = 0;
  // Show, hide and focus run on the main thread; called elsewhere they are carried there and
  // answer once queued. An error when there is no such window or the loop has ended.
  virtual ShellResult<> show_window(std::string_view label) = 0;
  virtual ShellResult<> hide_window(std::string_view label) = 0;
  virtual ShellResult<> focus_window(std::string_view label) = 0;

  // Whether the window is shown (mapped), also while another window covers it. An error when
  // there is no such window.
  virtual ShellResult<bool> window_visible(std::string_view label) = 0;

  // Main thread. Moves the window's top left corner to `position` (physical pixels).
  virtual ShellResult<> set_window_position(std::string_view label, ScreenPoint position) = 0;
  // Main thread. Resizes the window's content to `width` x `height` logical pixels, within its
  // minimum size.
  virtual ShellResult<> set_window_size(std::string_view label, int width, int height) = 0;
  // Main thread. Where the window's content is, in physical pixels: the last position and size
  // asked for, or what the window system reported since.
  virtual ShellResult<ScreenRect> window_frame(std::string_view label) = 0;

  // Main thread. Maximise fills the work area of the window's monitor; restore gives the window
  // its size and place from before.
  virtual ShellResult<> maximize_window(std::string_view label) = 0;
  virtual ShellResult<> unmaximize_window(std::string_view label) = 0;
  virtual ShellResult<bool> window_maximized(std::string_view label) = 0;
  // Main thread. Iconifies the window; showing it again brings it back.
  virtual ShellResult<> minimize_window(std::string_view label) = 0;

  // Main thread. Changes where the window stands among the others.
  virtual ShellResult<> set_window_level(std::string_view label, WindowLevel level) = 0;
  // Main thread. Makes the window a floating panel (see PanelStyle); best before it is first
  // shown, since some window systems read these hints only then.
  virtual ShellResult<> make_panel(std::string_view label, PanelStyle style) = 0;
  // Main thread. Lets the user move the window with the pointer, from the press that is going
  // on now in its page (the page's drag regions); nothing when no button is down.
  virtual ShellResult<> start_dragging(std::string_view label) = 0;
  // Main thread. Gives an undecorated window the desktop's own window controls (close,
  // minimise, maximise or restore), where and as the desktop draws them, in a title area above
  // its page that also holds the application menu (set_app_menu) behind a menu button. Close
  // asks to close the window as the window system's close would. Once per window: a later call
  // changes nothing.
  virtual ShellResult<> add_window_buttons(std::string_view label) = 0;

  // Main thread. The monitors, the primary one first; an error when the window system cannot
  // say.
  virtual ShellResult<std::vector<Monitor>> monitors() = 0;
  // Main thread. The pointer's position on the screen (physical pixels).
  virtual ShellResult<ScreenPoint> cursor_position() = 0;

  // Main thread. The toolkit's own object for the window, for native code that draws into it
  // (on this system a GtkWindow*); it lives as long as the window. The simulation answers a
  // token that stands for the window and must never be dereferenced.
  virtual ShellResult<void*> native_window(std::string_view label) = 0;

  // On this desktop: regular shows the application's ordinary windows in the taskbar, accessory
  // keeps the application out of it (only the tray item is left), prohibited as accessory.
  virtual ShellResult<> set_activation_policy(ActivationPolicy policy) = 0;
  virtual ActivationPolicy activation_policy() = 0;

  // ---- Events to pages

  // Delivers the event with its JSON payload to the page of every window that exists now, in
  // emission order per window. A page that is not listening misses it.
  virtual ShellResult<> emit_to_all(std::string_view event, std::string_view payload_json) = 0;
  // The same for the window with this label only; an error when there is none.
  virtual ShellResult<> emit_to(std::string_view label, std::string_view event,
                                std::string_view payload_json) = 0;
};

// Forwards every call to another WebWindows, so that a test can override one method of an
// implementation and inherit the rest. `target` must outlive the wrapper.
class WebWindowsWrapper : public WebWindows {
 public:
  explicit WebWindowsWrapper(WebWindows* target) : target_(target) {}

  void set_command_handler(CommandHandler handler) override {
    target_->set_command_handler(std::move(handler));
  }
  ShellResult<> create_window(const WindowOptions& options) override {
    return target_->create_window(options);
  }
  ShellResult<> set_window_event_handler(std::string_view label,
                                         std::function<void(WindowEvent&)> handler) override {
    return target_->set_window_event_handler(label, std::move(handler));
  }
  bool has_window(std::string_view label) override { return target_->has_window(label); }
  ShellResult<bool> window_focused(std::string_view label) override {
    return target_->window_focused(label);
  }
  ShellResult<> show_window(std::string_view label) override { return target_->show_window(label); }
  ShellResult<> hide_window(std::string_view label) override { return target_->hide_window(label); }
  ShellResult<> focus_window(std::string_view label) override {
    return target_->focus_window(label);
  }
  ShellResult<bool> window_visible(std::string_view label) override {
    return target_->window_visible(label);
  }
  ShellResult<> set_window_position(std::string_view label, ScreenPoint position) override {
    return target_->set_window_position(label, position);
  }
  ShellResult<> set_window_size(std::string_view label, int width, int height) override {
    return target_->set_window_size(label, width, height);
  }
  ShellResult<ScreenRect> window_frame(std::string_view label) override {
    return target_->window_frame(label);
  }
  ShellResult<> maximize_window(std::string_view label) override {
    return target_->maximize_window(label);
  }
  ShellResult<> unmaximize_window(std::string_view label) override {
    return target_->unmaximize_window(label);
  }
  ShellResult<bool> window_maximized(std::string_view label) override {
    return target_->window_maximized(label);
  }
  ShellResult<> minimize_window(std::string_view label) override {
    return target_->minimize_window(label);
  }
  ShellResult<> set_window_level(std::string_view label, WindowLevel level) override {
    return target_->set_window_level(label, level);
  }
  ShellResult<> make_panel(std::string_view label, PanelStyle style) override {
    return target_->make_panel(label, style);
  }
  ShellResult<> start_dragging(std::string_view label) override {
    return target_->start_dragging(label);
  }
  ShellResult<> add_window_buttons(std::string_view label) override {
    return target_->add_window_buttons(label);
  }
  ShellResult<std::vector<Monitor>> monitors() override { return target_->monitors(); }
  ShellResult<ScreenPoint> cursor_position() override { return target_->cursor_position(); }
  ShellResult<void*> native_window(std::string_view label) override {
    return target_->native_window(label);
  }
  ShellResult<> set_activation_policy(ActivationPolicy policy) override {
    return target_->set_activation_policy(policy);
  }
  ActivationPolicy activation_policy() override { return target_->activation_policy(); }
  ShellResult<> emit_to_all(std::string_view event, std::string_view payload_json) override {
    return target_->emit_to_all(event, payload_json);
  }
  ShellResult<> emit_to(std::string_view label, std::string_view event,
                        std::string_view payload_json) override {
    return target_->emit_to(label, event, payload_json);
  }

 private:
  WebWindows* target_;
};

}  // namespace corvane::platform
