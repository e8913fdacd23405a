// The application shell: the event loop on the main thread, the web-view windows with their
// pages, the calls that pages make into the core (IPC) and the events the core pushes to them,
// the application menu and the tray, a single running instance per user, and orderly exit and
// restart.
//
// Everything the application does starts from the shell: the setup hook it runs once when the
// loop is ready, the run events it reports (an exit request that the application may hold back,
// the end of the loop, window focus, a page that lost its state, a reopen), the command calls of
// the pages and the clicks on menu items. Those callbacks all run on the main thread.
//
// Pages are served from the application's own scheme and reach nothing else: the shell refuses
// navigation away from that scheme, new windows and every permission request of a page. The
// window of a call is the window whose web view delivered it, never something the page says.
//
// Threads: unless a method says otherwise it may be called from any thread. Methods marked "main
// thread" answer a ShellError without doing anything when called elsewhere. Handlers are set
// before `run` or on the main thread. Not copyable.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "base/mutex.hpp"

namespace corvane::platform {

// A failure of the shell, with the text the application shows (for example after "Failed to
// setup app: ").
struct ShellError {
  std::string message;
};

template <class T = void>
using ShellResult = expected<T, ShellError>;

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

// One event of the application's life, reported to the run-event handler on the main thread.
struct RunEvent {
  enum class Kind {
    exit_requested,  // see exit_code and prevent_exit()
    exit,            // the loop is ending; nothing is held back any more
    reopen,          // the application was opened again while it runs
    window,          // a window event, after the window's own handler saw it
  };
  Kind kind = Kind::exit;
  // exit_requested: the code asked for, or none when the last window went away.
  std::optional<int> exit_code;
  WindowEvent window;

  // Holds an exit request back; ignored for other kinds.
  void prevent_exit() { exit_prevented = true; }
  bool exit_prevented = false;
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

// Actions of the shell's own menu items, which the shell carries out itself.
enum class StandardAction {
  quit,
  close_window,
  minimize,
  undo,
  redo,
  cut,
  copy,
  paste,
  select_all
};

struct MenuItem {
  enum class Kind { action, separator, submenu, standard };
  Kind kind = Kind::action;
  std::string id;           // action: reported to the menu-event handlers
  std::string text;         // action, submenu, standard
  std::string accelerator;  // action, standard: "CmdOrCtrl+," and the like; empty for none
  bool enabled = true;
  StandardAction standard = StandardAction::quit;  // standard
  std::vector<MenuItem> items;                     // submenu

  static MenuItem action(std::string id, std::string text, std::string accelerator = {});
  static MenuItem separator();
  static MenuItem submenu(std::string text, std::vector<MenuItem> items);
  static MenuItem standard_item(StandardAction action, std::string text,
                                std::string accelerator = {});
};

struct Menu {
  std::vector<MenuItem> items;
};

struct TrayOptions {
  std::string id;
  std::string tooltip;
  std::string icon_png;           // the PNG file's bytes
  bool icon_is_template = false;  // drawn in the panel's own colours where the desktop can
  Menu menu;
};

struct RunHooks {
  // Runs once on the main thread when the loop is ready. An error ends the run: the shell
  // writes "Failed to setup app: " and the text to standard error and answers exit status 1.
  std::function<expected<void, std::string>()> setup;
  std::function<void(RunEvent&)> on_run_event;
  // Called on the calling thread when the shell cannot be built (the toolkit found no display),
  // with the reason; nothing has run then. Without it the shell writes the reason to standard
  // error; either way, when it returns, run answers exit status 1.
  std::function<void(const std::string&)> build_failed;
};

class Shell {
 public:
  Shell() = default;
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;
  virtual ~Shell() = default;

  // ---- Run loop and the main thread

  // Runs the event loop on the calling thread, which is the main thread from then on, until an
  // exit proceeds; answers the exit status. When a second-instance handler is set and another
  // instance of this user already runs, it is told of this launch instead and run answers 0 at
  // once, without setup. A restart requested for after the loop (`restart_after_exit`) starts
  // the program again before run would answer; only the simulation then answers.
  virtual int run(RunHooks hooks) = 0;

  // True on the main thread.
  virtual bool is_main_thread() = 0;

  // Queues `task` to run once on the main thread; tasks run in the order posted (also those
  // posted before the loop starts). False, with the task dropped unrun, once the loop has ended.
  virtual bool post(std::function<void()> task) = 0;

  // ---- Exit and restart

  // Asks the loop to exit with `code`: the run-event handler sees exit_requested and may hold it
  // back; otherwise the exit event follows and the loop ends. False when the request could not
  // be delivered (the loop has ended).
  virtual bool request_exit(int code) = 0;

  // Makes the next end of the loop start the program again (same executable, same arguments).
  virtual void restart_after_exit() = 0;

  // Withdraws what restart_after_exit asked for: the next end of the loop ends the program
  // without starting it again. For a restart whose exit the application held back and then gave
  // up, so that a later quit quits. Nothing when no restart is asked for.
  virtual void cancel_restart_after_exit() = 0;

  // Cleans up (tray, single-instance socket) and starts the program again at once, with every
  // descriptor closed across the start; no exit request or exit event is produced. Does not
  // return, except in the simulation.
  virtual void restart_now() = 0;

  // Cleans up as restart_now does and ends the process with `code` at once. Does not return,
  // except in the simulation.
  virtual void exit_now(int code) = 0;

  // Blocks the calling thread until the process ends (the simulation: until its loop ended).
  virtual void wait_for_process_end() = 0;

  // ---- Handlers (set before run, or on the main thread while it runs)

  virtual void set_command_handler(CommandHandler handler) = 0;
  // Every handler sees every click on an action item of either menu, on the main thread.
  virtual void add_menu_event_handler(std::function<void(std::string_view item_id)> handler) = 0;
  // A later launch of the application by the same user while this one runs: its arguments and
  // working directory, on the main thread. Setting it makes the application a single instance.
  virtual void set_second_instance_handler(
      std::function<void(std::vector<std::string> args, std::string working_dir)> handler) = 0;

  // ---- Paths

  // The private data directory of the application; it need not exist yet.
  virtual ShellResult<std::filesystem::path> app_data_dir() = 0;
  // The directory of the application's resources.
  virtual ShellResult<std::filesystem::path> resource_dir() = 0;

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

  // ---- Menus and tray

  // The shell's standard menu bar: a first submenu named after the application (close window,
  // a separator, quit), then the edit and window submenus.
  virtual Menu default_menu_bar() = 0;
  // Main thread. Installs the application menu.
  virtual ShellResult<> set_app_menu(Menu menu) = 0;
  // Main thread. Shows the tray icon with its menu; one tray per id.
  virtual ShellResult<> create_tray(const TrayOptions& options) = 0;
  // Main thread. Whether the desktop shows tray icons at all now: some host holds the system
  // tray or watches status notifiers. Where none does (a stock desktop without an extension for
  // them), a tray icon is made but seen nowhere. Never fails.
  virtual bool tray_hosted() = 0;
};

// Forwards every call to another Shell, so that a test can override one method of an
// implementation and inherit the rest. `target` must outlive the wrapper.
class ShellWrapper : public Shell {
 public:
  explicit ShellWrapper(Shell* target) : target_(target) {}

  int run(RunHooks hooks) override { return target_->run(std::move(hooks)); }
  bool is_main_thread() override { return target_->is_main_thread(); }
  bool post(std::function<void()> task) override { return target_->post(std::move(task)); }
  bool request_exit(int code) override { return target_->request_exit(code); }
  void restart_after_exit() override { target_->restart_after_exit(); }
  void cancel_restart_after_exit() override { target_->cancel_restart_after_exit(); }
  void restart_now() override { target_->restart_now(); }
  void exit_now(int code) override { target_->exit_now(code); }
  void wait_for_process_end() override { target_->wait_for_process_end(); }
  void set_command_handler(CommandHandler handler) override {
    target_->set_command_handler(std::move(handler));
  }
  void add_menu_event_handler(std::function<void(std::string_view)> handler) override {
    target_->add_menu_event_handler(std::move(handler));
  }
  void set_second_instance_handler(
      std::function<void(std::vector<std::string>, std::string)> handler) override {
    target_->set_second_instance_handler(std::move(handler));
  }
  ShellResult<std::filesystem::path> app_data_dir() override { return target_->app_data_dir(); }
  ShellResult<std::filesystem::path> resource_dir() override { return target_->resource_dir(); }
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
  Menu default_menu_bar() override { return target_->default_menu_bar(); }
  ShellResult<> set_app_menu(Menu menu) override { return target_->set_app_menu(std::move(menu)); }
  ShellResult<> create_tray(const TrayOptions& options) override {
    return target_->create_tray(options);
  }
  bool tray_hosted() override { return target_->tray_hosted(); }

 private:
  Shell* target_;
};

}  // namespace corvane::platform
