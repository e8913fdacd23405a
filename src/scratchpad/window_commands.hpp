// The scratchpad window's own commands: the page reports that it is loaded, finishes the close
// handshake (hiding the window and, for a quit, approving the exit), and enlarges or restores the
// window. Each first checks the calling window: only "scratchpad" may call, any other caller is
// answered busy and nothing changes.
//
// The flags are those of the scratchpad window's close-handshake state (`ready`, and the approval
// of a quit, `quit_approved`), atomics that the exit handling reads. Threads: these are synchronous
// commands and run on the main thread, where the shell's window calls belong.
#pragma once

#include <string_view>

#include "app_context/app_handle.hpp"
#include "base/expected.hpp"
#include "error.hpp"
#include "windows/close_states.hpp"

namespace corvane::scratchpad {

// Sets `ready`.
expected<void, ErrorCode> ready_scratchpad(std::string_view window,
                                           windows::ScratchpadWindowState& state);

// Hides the scratchpad window (busy when that fails); for a quit, then sets `quit_approved` and
// asks the application to exit with code 0.
expected<void, ErrorCode> finish_scratchpad_close(std::string_view window,
                                                  app_context::AppHandle& app,
                                                  windows::ScratchpadWindowState& state, bool quit);

// Maximises the window when it is not maximised, else restores its earlier size; busy when a
// window call fails.
expected<void, ErrorCode> expand_scratchpad(std::string_view window, app_context::AppHandle& app);

}  // namespace corvane::scratchpad
