// The toolkit-free half of a shell: the handlers that the application sets, and how the setup
// hook, an exit request, a window event, a menu click, a command call and a second launch reach
// them. Each shell implementation owns one and calls it from its main thread.
//
// Threads: the setters may be called from any thread before the loop runs (and on the main
// thread afterwards); every other method runs on the main thread. Handlers are called without
// any lock of this object held, so they may call back into the shell. Not copyable.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/mutex.hpp"
#include "platform/app_loop.hpp"
#include "platform/menus_and_tray.hpp"
#include "platform/web_windows.hpp"

namespace corvane::platform {

// The exit status of a run whose setup hook failed.
inline constexpr int kSetupFailedStatus = 1;

class ShellDispatch {
 public:
  ShellDispatch() = default;
  ShellDispatch(const ShellDispatch&) = delete;
  ShellDispatch& operator=(const ShellDispatch&) = delete;

  void set_hooks(RunHooks hooks);
  void set_command_handler(CommandHandler handler);
  void add_menu_event_handler(std::function<void(std::string_view)> handler);
  void set_second_instance_handler(
      std::function<void(std::vector<std::string>, std::string)> handler);
  void set_window_event_handler(std::string_view label, std::function<void(WindowEvent&)> handler);
  void forget_window(std::string_view label);
  // Whether a second-instance handler was set (the application wants one instance only).
  bool single_instance();

  // Runs the setup hook (a missing hook succeeds). On failure writes "Failed to setup app: "
  // and the text to standard error and answers false.
  bool run_setup();
  // Reports a shell that could not be built through the build-failed hook, or on standard error
  // without one.
  void build_failed(const std::string& reason);
  // Reports exit_requested; answers whether the exit proceeds.
  bool exit_requested(std::optional<int> code);
  // Reports the end of the loop.
  void exit();
  void reopen();
  // The window's own handler, then the run-event handler; answers whether a close request was
  // prevented.
  bool window_event(WindowEvent& event);
  void menu_clicked(std::string_view item_id);
  // Hands the call to the command handler; a call it does not take (or no handler) is rejected
  // with "Command <name> not found".
  void command(std::string_view window_label, std::string_view command, std::string_view args_json,
               ReplyHandle reply);
  void second_instance(std::vector<std::string> args, std::string working_dir);

 private:
  void run_event(RunEvent& event);

  Mutex mutex_;
  RunHooks hooks_ GUARDED_BY(mutex_);
  CommandHandler command_handler_ GUARDED_BY(mutex_);
  std::vector<std::function<void(std::string_view)>> menu_handlers_ GUARDED_BY(mutex_);
  std::function<void(std::vector<std::string>, std::string)> second_instance_handler_
      GUARDED_BY(mutex_);
  std::map<std::string, std::function<void(WindowEvent&)>, std::less<>> window_handlers_
      GUARDED_BY(mutex_);
};

// The standard menu bar of the shells: a first submenu named `product_name` (close window, a
// separator, quit), an edit submenu and a window submenu.
Menu standard_menu_bar(std::string_view product_name);

}  // namespace corvane::platform
