// The application shell: the event loop on the main thread, the web-view windows with their
// pages, the calls that pages make into the core (IPC) and the events the core pushes to them,
// the application menu and the tray, a single running instance per user, and orderly exit and
// restart.
//
// It is three interfaces, one per thing it is, each a member of platform::Platform:
//   AppLoop (app_loop.hpp)            the loop and the process: run, post, exit and restart,
//                                     the single instance, the application's directories;
//   WebWindows (web_windows.hpp)      the windows and their pages: creating, placing and showing
//                                     them, the pages' command calls and the events to them;
//   MenusAndTray (menus_and_tray.hpp) the application menu, the tray icon and their clicks.
// One implementation may be all three (this system's GtkShell and the simulated SimShell are).
//
// Everything the application does starts from the shell: the setup hook it runs once when the
// loop is ready, the run events it reports (an exit request that the application may hold back,
// the end of the loop, window focus, a page that lost its state, a reopen), the command calls of
// the pages and the clicks on menu items. Those callbacks all run on the main thread.
//
// Threads, for all three: unless a method says otherwise it may be called from any thread.
// Methods marked "main thread" answer a ShellError without doing anything when called
// elsewhere. Handlers are set before `run` or on the main thread. Not copyable.
#pragma once

#include <string>

#include "base/expected.hpp"

namespace corvane::platform {

// A failure of the shell, with the text the application shows (for example after "Failed to
// setup app: ").
struct ShellError {
  std::string message;
};

template <class T = void>
using ShellResult = expected<T, ShellError>;

}  // namespace corvane::platform
