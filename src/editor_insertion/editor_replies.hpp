// The one outstanding request to an own editor page and the page's reply to it.
//
// `EditorReplies` is the managed service "replies": one lock around the pending reply (the
// waiting side's one-shot sender, the window it asked and the request's id). At most one request
// is outstanding in the whole process; a page's reply reaches the waiter only when window and
// id both match. Safe to use from any thread; not copyable.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "base/poisonable.hpp"
#include "error.hpp"
#include "oneshot.hpp"

namespace corvane::editor_insertion {

struct PendingEditorReply {
  oneshot::Sender<bool> sender;
  std::string window_label;
  std::string request_id;
};

struct EditorReplies {
  Poisonable<std::optional<PendingEditorReply>> pending;
};

// The body of the reply_editor_dictation command: `caller_label` is the window the call came
// from (known to the command layer, never taken from the arguments). Null on success; busy when
// the lock is poisoned; insertion_failed for an unknown, stale or foreign reply, or when the
// waiting side has given up.
expected<void, ErrorCode> reply_editor_dictation(std::string_view caller_label,
                                                 EditorReplies& replies,
                                                 std::string_view request_id, bool accepted);

}  // namespace corvane::editor_insertion
