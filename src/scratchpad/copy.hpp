// Copying a note for the scratchpad page, which supplies both forms itself: its plain text and
// its HTML go on the clipboard as one item.
//
// The clipboard write belongs to the main thread, so the body posts it there and waits for its
// answer; it runs on the blocking pool (the command is asynchronous), so neither the main thread
// nor the command handler waits on the other.
#pragma once

#include <string_view>

#include "app_context/app_handle.hpp"
#include "base/expected.hpp"
#include "error.hpp"

namespace corvane::scratchpad {

// busy for a caller other than "scratchpad"; insertion_failed for a text with a NUL character,
// when the write cannot be posted, when its answer is lost or when the clipboard refused it.
// Never on the main thread.
expected<void, ErrorCode> copy_scratchpad_note(std::string_view window, app_context::AppHandle& app,
                                               std::string_view text, std::string_view html);

}  // namespace corvane::scratchpad
