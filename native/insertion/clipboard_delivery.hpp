// Delivering text through the clipboard: write it (after a backup of the user's clipboard),
// post the paste keystroke and confirm, and give the user's clipboard back.
//
// Rules that hold throughout: before the write the clipboard is untouched; after a successful
// write the user's content comes back by an immediate restore, a scheduled restore or the
// target's release, except when the paste answers that the text was left for the user (0, -1);
// a restore never overwrites a clipboard that someone changed after the write. A keystroke that
// pastes from the primary selection gets the text there too, after a backup of the user's
// selection taken the same way; the selection is given back whenever the clipboard is restored
// or left with the text, under the same rule. Status codes are those of zarqo/insertion.h.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "insertion/insertion_target.hpp"

namespace corvane::native {

std::int32_t write_for_paste(const std::shared_ptr<InsertionTarget>& target, std::string_view text,
                             std::optional<std::string_view> html);

std::int32_t paste(const std::shared_ptr<InsertionTarget>& target);

// Restores under `lease` (a scheduled restore), or under the current lease when none is given.
void restore_clipboard(const std::shared_ptr<InsertionTarget>& target,
                       std::optional<std::uint64_t> lease);

// Restores when the target still holds the clipboard and no delayed restore is scheduled.
void restore_before_release(const std::shared_ptr<InsertionTarget>& target);

// Replaces the clipboard with `items` under the mutation lock; whether the write succeeded.
bool copy_items(platform::Desktop& desktop, const std::vector<platform::ClipboardItem>& items);

// The clipboard item of an insertion: the text, the HTML when given, and the marker types; with
// `separated`, both begin with a space.
platform::ClipboardItem insertion_item(std::string_view text, std::optional<std::string_view> html,
                                       bool separated = false);

}  // namespace corvane::native
