// A shell for tests: a real main thread with a task queue, windows as records with the events
// emitted to each, and the desktop's side driven by the test (command calls from a window, menu
// clicks, focus, close buttons, a page that lost its state, reopen, a second launch).
//
// Exit and restart are recorded instead of done: the loop ends and `ending()` tells how
// (an exit that proceeded, a restart after the loop, an immediate restart or exit). The menus,
// the tray and the activation-policy requests are kept for inspection. There are no pages: a
// test reads what was emitted to a window from its record.
//
// It is all three parts of the shell (shell.hpp): the loop, the windows and the menus.
//
// Threads: as shell.hpp says; the driving methods may be called from any thread except the main
// thread (those that wait would wait for themselves). The destructor ends a running loop and joins
// it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/mutex.hpp"
#include "platform/app_loop.hpp"
#include "platform/menus_and_tray.hpp"
#include "platform/shell_dispatch.hpp"
#include "platform/shell_permissions.hpp"
#include "platform/web_windows.hpp"

namespace corvane::platform::sim {

struct SimEmitted {
  std::string event;
  std::string payload_json;
  bool operator==(const SimEmitted&) const = default;
};

struct SimWindow {
  WindowOptions options;
  bool visible = false;
  bool focused = false;
  ScreenRect frame;  // the size of the options, at the origin until moved
  bool maximized = false;
  bool minimized = false;
  WindowLevel level = WindowLevel::normal;
  std::optional<PanelStyle> panel;  // set once the window was made a panel
  int drags = 0;                    // start_dragging calls
  bool window_buttons = false;      // add_window_buttons was called
  std::vector<SimEmitted> events;   // in emission order
};

// The answer a page got for one call.
struct SimAnswer {
  bool ok = false;
  std::string json;
};

// The pending answer of one simulated call.
class SimCall {
 public:
  // The answer once given; nothing when none came within `timeout`.
  std::optional<SimAnswer> wait(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  void deliver(SimAnswer answer);

 private:
  Mutex mutex_;
  std::condition_variable given_;
  std::optional<SimAnswer> answer_ GUARDED_BY(mutex_);
};

// How the loop ended.
struct SimEnding {
  enum class Kind {
    exited,                // an exit request proceeded (or the setup failed)
    restarted_after_exit,  // an exit proceeded while a restart was asked for after the loop
    restarted_now,         // restart_now
    exited_now,            // exit_now
  };
  Kind kind = Kind::exited;
  int code = 0;
};

struct SimShellOptions {
  std::filesystem::path data_dir = "/sim/data";
  std::filesystem::path resource_dir = "/sim/resources";
  // Which window may call which of the shell's own commands ("shell:...", shell_commands.hpp);
  // none by default. The updater's commands answer that they are not available.
  ShellPermissions permissions;
};

class SimShell final : public AppLoop, public WebWindows, public MenusAndTray {
 public:
  explicit SimShell(SimShellOptions options = {});
  ~SimShell() override;

  // ---- AppLoop
  int run(RunHooks hooks) override;
  bool is_main_thread() override;
  bool post(std::function<void()> task) override;
  bool request_exit(int code) override;
  void restart_after_exit() override;
  void cancel_restart_after_exit() override;
  void restart_now() override;
  void exit_now(int code) override;
  void wait_for_process_end() override;
  void set_second_instance_handler(
      std::function<void(std::vector<std::string>, std::string)> handler) override;
  ShellResult<std::filesystem::path> app_data_dir() override;
  ShellResult<std::filesystem::path> resource_dir() override;

  // ---- WebWindows
  void set_command_handler(CommandHandler handler) override;
  ShellResult<> create_window(const WindowOptions& options) override;
  ShellResult<> set_window_event_handler(std::string_view label,
                                         std::function<void(WindowEvent&)> handler) override;
  bool has_window(std::string_view label) override;
  ShellResult<bool> window_focused(std::string_view label) override;
  ShellResult<> show_window(std::string_view label) override;
  ShellResult<> hide_window(std::string_view label) override;
  ShellResult<> focus_window(std::string_view label) override;
  ShellResult<bool> window_visible(std::string_view label) override;
  ShellResult<> set_window_position(std::string_view label, ScreenPoint position) override;
  ShellResult<> set_window_size(std::string_view label, int width, int height) override;
  ShellResult<ScreenRect> window_frame(std::string_view label) override;
  ShellResult<> maximize_window(std::string_view label) override;
  ShellResult<> unmaximize_window(std::string_view label) override;
  ShellResult<bool> window_maximized(std::string_view label) override;
  ShellResult<> minimize_window(std::string_view label) override;
  ShellResult<> set_window_level(std::string_view label, WindowLevel level) override;
  ShellResult<> make_panel(std::string_view label, PanelStyle style) override;
  ShellResult<> start_dragging(std::string_view label) override;
  ShellResult<> add_window_buttons(std::string_view label) override;
  ShellResult<std::vector<Monitor>> monitors() override;
  ShellResult<ScreenPoint> cursor_position() override;
  ShellResult<void*> native_window(std::string_view label) override;
  ShellResult<> set_activation_policy(ActivationPolicy policy) override;
  ActivationPolicy activation_policy() override;
  ShellResult<> emit_to_all(std::string_view event, std::string_view payload_json) override;
  ShellResult<> emit_to(std::string_view label, std::string_view event,
                        std::string_view payload_json) override;

  // ---- MenusAndTray
  void add_menu_event_handler(std::function<void(std::string_view)> handler) override;
  Menu default_menu_bar() override;
  ShellResult<> set_app_menu(Menu menu) override;
  ShellResult<> create_tray(const TrayOptions& options) override;
  bool tray_hosted() override;

  // ---- Driving

  // Runs `run(hooks)` on a thread of its own, which becomes the main thread.
  void start(RunHooks hooks);
  // Waits for run to answer; nothing when it did not within `timeout`.
  std::optional<int> wait_for_run(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Runs `task` on the main thread and waits for it; false when the loop has ended.
  bool on_main(const std::function<void()>& task);
  // Waits until the main thread is idle: everything posted has run, also what the work that ran
  // meanwhile posted. False when the loop has ended.
  bool settle();
  // A page in window `label` calls `command` with `args_json`; a "shell:" command is the shell's
  // own, refused unless the options grant it to that window.
  std::shared_ptr<SimCall> invoke_as(std::string_view label, std::string_view command,
                                     std::string_view args_json = "{}");
  // A click on the action item `id` of the application menu or a tray menu; false when no
  // installed menu has such an item.
  bool click_menu(std::string_view id);
  // The user gives window `label` the focus (the previously focused window loses it); false
  // when there is no such window.
  bool focus(std::string_view label);
  // The user presses the window's close button; the window goes unless its handler prevents it.
  void request_close(std::string_view label);
  // The window's page lost its state (its web process ended and it is being reloaded).
  void reset_page(std::string_view label);
  void reopen();
  void second_launch(std::vector<std::string> args, std::string working_dir);
  // The pointer moves to `position`; nothing makes the position unreadable.
  void move_cursor(ScreenPoint position);
  // The screen changes to these monitors, the primary one first.
  void set_monitors(std::vector<Monitor> monitors);

  // ---- Records

  std::optional<SimWindow> window(std::string_view label);
  std::vector<SimEmitted> events(std::string_view label);
  std::optional<Menu> app_menu();
  std::vector<TrayOptions> trays();
  // Whether the simulated desktop hosts tray icons (it does unless told otherwise).
  void set_tray_hosted(bool hosted);
  std::vector<ActivationPolicy> policy_requests();
  std::optional<SimEnding> ending();
  bool restart_after_exit_requested();

 private:
  // Main thread: ends the loop with `ending`; `exit_event` reports the exit to the handler first.
  void end_loop(SimEnding ending, bool exit_event);
  void exit_requested_on_main(std::optional<int> code);
  ShellResult<> on_main_or_post(std::string_view label, std::function<void()> task);
  void set_focus_on_main(std::string_view label);
  void window_event_on_main(std::string_view label, WindowEvent::Kind kind);
  void destroy_window_on_main(std::string_view label);
  static bool has_action_item(const std::vector<MenuItem>& items, std::string_view id);
  ShellResult<> require_main(std::string_view what);
  // Main thread: runs `change` on the window's record under the lock.
  ShellResult<> change_window(std::string_view what, std::string_view label,
                              const std::function<void(SimWindow&)>& change);

  const SimShellOptions options_;
  ShellDispatch dispatch_;

  Mutex mutex_;
  std::condition_variable changed_;
  std::thread::id main_id_ GUARDED_BY(mutex_);
  std::deque<std::function<void()>> tasks_ GUARDED_BY(mutex_);
  bool running_ GUARDED_BY(mutex_) = false;
  bool ended_ GUARDED_BY(mutex_) = false;
  std::optional<SimEnding> ending_ GUARDED_BY(mutex_);
  std::optional<int> run_result_ GUARDED_BY(mutex_);
  bool restart_after_exit_ GUARDED_BY(mutex_) = false;
  std::map<std::string, SimWindow, std::less<>> windows_ GUARDED_BY(mutex_);
  ScreenPoint cursor_ GUARDED_BY(mutex_);
  // One 1280 x 800 monitor at scale 1 until a test sets others.
  std::vector<Monitor> monitors_ GUARDED_BY(mutex_) = {Monitor{ScreenRect{0, 0, 1280, 800}, 1.0}};
  std::optional<Menu> app_menu_ GUARDED_BY(mutex_);
  std::vector<TrayOptions> trays_ GUARDED_BY(mutex_);
  bool tray_hosted_ GUARDED_BY(mutex_) = true;
  ActivationPolicy policy_ GUARDED_BY(mutex_) = ActivationPolicy::regular;
  std::vector<ActivationPolicy> policy_requests_ GUARDED_BY(mutex_);

  std::thread thread_;
};

}  // namespace corvane::platform::sim
