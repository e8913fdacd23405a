/*
 * Serves three commands of the scratchpad page by comparing the caller's window name first and
 * then setting flags or calling the window layer. A wrong caller and a refused window call give
 * the same busy code, so the page cannot tell them apart.
 */
#include "scratchpad/window_commands.hpp"

#include "scratchpad/notes.hpp"

namespace corvane::scratchpad {

expected<void, ErrorCode> ready_scratchpad(std::string_view window,
                                           windows::ScratchpadWindowState& state) {
  if (window != kScratchpadWindow) return unexpected(ErrorCode::busy);
  state.ready = true;
  return {};
}

expected<void, ErrorCode> finish_scratchpad_close(std::string_view window,
                                                  app_context::AppHandle& app,
                                                  windows::ScratchpadWindowState& state,
                                                  bool quit) {
  if (window != kScratchpadWindow) return unexpected(ErrorCode::busy);
  // Hiding comes first, so a failed hide leaves `quit_approved` unset and requests no exit.
  if (!app.platform.windows->hide_window(kScratchpadWindow)) return unexpected(ErrorCode::busy);
  if (quit) {
    // Set before the exit is requested, so that exit handling which reads the flag finds the
    // approval.
    state.quit_approved = true;
    app.platform.loop->request_exit(0);
  }
  return {};
}

expected<void, ErrorCode> expand_scratchpad(std::string_view window, app_context::AppHandle& app) {
  if (window != kScratchpadWindow) return unexpected(ErrorCode::busy);
  platform::WebWindows& windows = *app.platform.windows;
  auto maximized = windows.window_maximized(kScratchpadWindow);
  if (!maximized) return unexpected(ErrorCode::busy);
  // The test above is for a failed query; the dereference is its answer, so false means "maximise
  // now", not an error.
  auto changed = *maximized ? windows.unmaximize_window(kScratchpadWindow)
                            : windows.maximize_window(kScratchpadWindow);
  if (!changed) return unexpected(ErrorCode::busy);
  return {};
}

}  // namespace corvane::scratchpad
