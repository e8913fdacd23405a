#include "scratchpad/window_commands.hpp"

#include "scratchpad/notes.hpp"

namespace corvane::scratchpad {

expected<void, ErrorCode> ready_scratchpad(std::string_view window, std::atomic<bool>& ready) {
  if (window != kScratchpadWindow) return unexpected(ErrorCode::busy);
  ready = true;
  return {};
}

expected<void, ErrorCode> finish_scratchpad_close(std::string_view window, platform::Shell& shell,
                                                  std::atomic<bool>& exit_approved, bool quit) {
  if (window != kScratchpadWindow) return unexpected(ErrorCode::busy);
  if (!shell.hide_window(kScratchpadWindow)) return unexpected(ErrorCode::busy);
  if (quit) {
    exit_approved = true;
    shell.request_exit(0);
  }
  return {};
}

expected<void, ErrorCode> expand_scratchpad(std::string_view window, platform::Shell& shell) {
  if (window != kScratchpadWindow) return unexpected(ErrorCode::busy);
  auto maximized = shell.window_maximized(kScratchpadWindow);
  if (!maximized) return unexpected(ErrorCode::busy);
  auto changed = *maximized ? shell.unmaximize_window(kScratchpadWindow)
                            : shell.maximize_window(kScratchpadWindow);
  if (!changed) return unexpected(ErrorCode::busy);
  return {};
}

}  // namespace corvane::scratchpad
