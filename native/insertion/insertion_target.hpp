// One captured field of another application and everything an insertion into it remembers: the
// field's text before the insertion and what it must read afterwards, the clipboard backup and
// the clipboard lease of the current write.
//
// A target is used by one caller thread at a time (capture, write, paste, direct write), except
// for a delayed restore that may run on a background thread: the lease (swapped atomically)
// decides which restore runs, and the backup fields are touched only under the clipboard
// mutation lock. Targets are shared (the C handle and each scheduled restore hold one); the last
// owner's drop gives the clipboard slot back if it is still held.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/clock.hpp"
#include "platform/desktop.hpp"
#include "platform/platform.hpp"

namespace corvane::native {

struct InsertionTarget {
  InsertionTarget(std::int32_t pid, platform::Platform services);
  ~InsertionTarget();
  InsertionTarget(const InsertionTarget&) = delete;
  InsertionTarget& operator=(const InsertionTarget&) = delete;

  const std::int32_t pid;
  // The platform the target was captured on, kept so that delayed work uses the same one.
  const platform::Platform services;
  std::shared_ptr<platform::AccessibleElement> field;
  // The field's role at capture: a terminal, or a window that shows no field, takes the paste by
  // its own keys.
  platform::ElementRole role = platform::ElementRole::other;

  // The user's input counters and the window in front when a check last found the captured
  // field focused, for the checks after it in the same insertion: while nobody has typed or
  // clicked and the same window of the application is in front, the focus has not moved and is
  // not asked for again. A window the application opens by itself (a dialog) is another window.
  // Cleared when an insertion begins, so that its first check asks.
  struct FocusCheck {
    platform::InputCounters input;
    std::uint64_t window = 0;
    bool operator==(const FocusCheck&) const = default;
  };
  std::optional<FocusCheck> focus_verified_at;

  std::atomic<bool> clipboard_slot_owned{false};
  std::atomic<std::uint64_t> clipboard_lease{0};
  std::atomic<bool> clipboard_settlement_scheduled{false};

  // The expectation of the current insertion. `separated`: a space goes before the text, which
  // would otherwise run into the word before the caret. `inserted`: what goes into the field, as
  // the field takes it (with that space, and shaped for a terminal).
  bool separated = false;
  platform::Text16 inserted;
  std::optional<platform::Text16> expected;
  std::optional<platform::Text16> normalized_expected;  // web editors only
  // Whether the field lies in a web page: looked up (a walk of its ancestors) only when a read of
  // the field does not show the text as expected, which a web editor's own storage can cause.
  std::optional<bool> web_editor;
  // What the confirmation reads instead of the whole field, whose length must not make each look
  // dearer: the field's length in code points and the stretch around the insertion, as they must
  // be after it and as they stood before, with the selection before.
  struct Stretch {
    std::int64_t code_points = 0;
    platform::CodePointRange range;
    platform::Text16 text;
  };
  Stretch expected_stretch;
  std::optional<Stretch> before_stretch;
  platform::CodePointRange before_selection;

  // The user's input counters and the clipboard's reads just before the paste keystroke, and
  // when it was posted.
  platform::InputCounters counters_before_paste;
  std::uint64_t reads_before_paste = 0;
  Clock::Duration paste_posted_at{0};

  // Guarded by the clipboard mutation lock.
  std::optional<std::vector<platform::ClipboardItem>> saved;
  std::int64_t change_count = 0;    // the clipboard's change count right after this target's write
  platform::ClipboardItem written;  // what the write put on the clipboard
  // The same for the primary selection, where the paste keystroke takes the text from there.
  std::optional<std::vector<platform::ClipboardItem>> saved_primary;
  std::int64_t primary_change_count = 0;
};

// True only while the target can still receive text: no note panel of ours has the keyboard
// focus, the application runs and is frontmost, its focused element is still the captured field
// and that field is not a password field. Each failing check writes its log stage. The focused
// element and its role are asked for again only after the user's input (`focus_verified_at`).
bool target_is_current(InsertionTarget& target);

// Captures the focused field of `pid`; nothing when no element has the focus or it is a password
// field (then `secure_field` is set). A window that shows no focused element is waited on
// briefly, for its field's focus may still be arriving.
std::shared_ptr<InsertionTarget> capture_target(const platform::Platform& services,
                                                std::int32_t pid, bool& secure_field);

// Waits `duration` on `clock` (a simulated clock is moved on).
void sleep_on(Clock& clock, Clock::Duration duration);

// Whether a note panel of the application has the keyboard focus now.
bool note_panel_has_focus(const platform::Platform& services);

}  // namespace corvane::native
