/*
 * Passes an editor window's yes or no to the dictation request waiting for it, provided both
 * window label and request id match.
 */
#include "editor_insertion/editor_replies.hpp"

#include <utility>

namespace corvane::editor_insertion {

expected<void, ErrorCode> reply_editor_dictation(std::string_view caller_label,
                                                 EditorReplies& replies,
                                                 std::string_view request_id, bool accepted) {
  auto pending = replies.pending.lock();
  if (!pending) return unexpected(ErrorCode::busy);
  auto& slot = **pending;
  if (!slot || slot->window_label != caller_label || slot->request_id != request_id) {
    return unexpected(ErrorCode::insertion_failed);
  }
  PendingEditorReply reply = std::move(*slot);
  // Moving from an optional leaves it engaged, so it is cleared explicitly, before sending: a
  // repeated reply finds no request.
  slot.reset();
  if (!reply.sender.send(accepted)) return unexpected(ErrorCode::insertion_failed);
  return {};
}

}  // namespace corvane::editor_insertion
