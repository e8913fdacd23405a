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
  if (!app.platform.shell->hide_window(kScratchpadWindow)) return unexpected(ErrorCode::busy);
  if (quit) {
    state.quit_approved = true;
    app.platform.shell->request_exit(0);
  }
  return {};
}

expected<void, ErrorCode> expand_scratchpad(std::string_view window, app_context::AppHandle& app) {
  if (window != kScratchpadWindow) return unexpected(ErrorCode::busy);
  platform::Shell& shell = *app.platform.shell;
  auto maximized = shell.window_maximized(kScratchpadWindow);
  if (!maximized) return unexpected(ErrorCode::busy);
  auto changed = *maximized ? shell.unmaximize_window(kScratchpadWindow)
                            : shell.maximize_window(kScratchpadWindow);
  if (!changed) return unexpected(ErrorCode::busy);
  return {};
}

}  // namespace corvane::scratchpad
