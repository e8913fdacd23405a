/*
 * Turns away callers and texts it cannot serve, then posts the clipboard write to the
 * application's loop with its own copies of both texts, and blocks until the one-shot channel
 * brings an answer or loses its sender.
 */
#include "scratchpad/copy.hpp"

#include <memory>
#include <string>

#include "oneshot.hpp"
#include "scratchpad/notes.hpp"
#include "zarqo/note_panels.h"

namespace corvane::scratchpad {

expected<void, ErrorCode> copy_scratchpad_note(std::string_view window, app_context::AppHandle& app,
                                               std::string_view text, std::string_view html) {
  if (window != kScratchpadWindow) return unexpected(ErrorCode::busy);
  // Both texts travel as C strings, which a NUL would cut short.
  if (text.find('\0') != std::string_view::npos || html.find('\0') != std::string_view::npos) {
    return unexpected(ErrorCode::insertion_failed);
  }
  auto [sender, receiver] = oneshot::channel<bool>();
  // Only the task holds the sender: a task that the loop drops unrun takes it along, which ends
  // the wait below.
  const bool posted =
      app.platform.loop->post([answer = std::make_shared<oneshot::Sender<bool>>(std::move(sender)),
                               plain = std::string(text), markup = std::string(html)] {
        answer->send(zarqo_scratchpad_copy(plain.c_str(), markup.c_str()) ==
                     ZARQO_SCRATCHPAD_COPIED);
      });
  if (!posted) return unexpected(ErrorCode::insertion_failed);
  auto copied = receiver.receive();
  // An empty result means the sender went away without answering; false means the write did not
  // report success.
  if (!copied || !*copied) return unexpected(ErrorCode::insertion_failed);
  return {};
}

}  // namespace corvane::scratchpad
