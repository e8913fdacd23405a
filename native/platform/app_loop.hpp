// The shell's loop and process (see shell.hpp): the event loop on the main thread, which runs the
// application's setup hook and reports its run events, work posted to it from other threads,
// orderly exit and restart, a single running instance per user, and the application's
// directories.
//
// Threads: as shell.hpp says. Not copyable.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/expected.hpp"
#include "platform/shell.hpp"
#include "platform/web_windows.hpp"

namespace corvane::platform {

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

class AppLoop {
 public:
  AppLoop() = default;
  AppLoop(const AppLoop&) = delete;
  AppLoop& operator=(const AppLoop&) = delete;
  virtual ~AppLoop();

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

  // A later launch of the application by the same user while this one runs: its arguments and
  // working directory, on the main thread. Setting it makes the application a single instance.
  // Set before run, or on the main thread while it runs.
  virtual void set_second_instance_handler(
      std::function<void(std::vector<std::string> args, std::string working_dir)> handler) = 0;

  // ---- Paths

  // The private data directory of the application; it need not exist yet.
  virtual ShellResult<std::filesystem::path> app_data_dir() = 0;
  // The directory of the application's resources.
  virtual ShellResult<std::filesystem::path> resource_dir() = 0;
};

}  // namespace corvane::platform
