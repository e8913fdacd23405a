// The native functions the router calls, as one table of the C functions of zarqo/insertion.h and
// zarqo/correction_observer.h. The application uses `real()`; a test may hand a context another
// table to make the native layer answer chosen statuses.
//
// Also the router's thin wrappers over them: the clipboard write with its answers named, the
// plain copy, and the capture of the frontmost application.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zarqo/correction_observer.h"
#include "zarqo/insertion.h"

namespace corvane::editor_insertion {

struct NativeInsertionApi {
  decltype(&zarqo_insertion_capture) capture;
  decltype(&zarqo_insertion_release) release;
  decltype(&zarqo_insertion_restore) restore;
  decltype(&zarqo_insertion_direct) direct;
  decltype(&zarqo_insertion_write) write;
  decltype(&zarqo_insertion_paste) paste;
  decltype(&zarqo_insertion_separated) separated;
  decltype(&zarqo_insertion_copy_text) copy_text;
  decltype(&zarqo_insertion_frontmost_application) frontmost_application;
  decltype(&zarqo_insertion_free_text) free_text;
  decltype(&zarqo_correction_observer_capture) observer_capture;
  decltype(&zarqo_correction_observer_start) observer_start;
  decltype(&zarqo_correction_observer_cancel) observer_cancel;

  // The native layer's own functions.
  static const NativeInsertionApi& real();
};

// The frontmost application: localized name and bundle identifier (either may be unknown).
struct FrontmostApplication {
  std::int32_t pid = 0;
  std::optional<std::string> name;
  std::optional<std::string> bundle_id;
  bool operator==(const FrontmostApplication&) const = default;
};

// The native target slot's content: the captured field of the frontmost application, and
// whether the focus was on a password field when it was captured (then there is no target).
struct NativeTargetSlot {
  ZarqoInsertionTarget* target = nullptr;
  bool secure_field = false;
};

enum class PasteWrite {
  on_clipboard,
  busy,
  target_changed,
  backup_unavailable,
  clipboard_changed,
  not_written,
};

// Puts the text (and the HTML, when not empty) on the clipboard for pasting into `target`.
// Texts holding a NUL are not written.
PasteWrite write_for_paste(const NativeInsertionApi& api, ZarqoInsertionTarget* target,
                           std::string_view text, std::optional<std::string_view> html);

// Replaces the clipboard with the plain text; false for a text holding a NUL or a failed write.
bool copy_to_general_pasteboard(const NativeInsertionApi& api, std::string_view text);

// Releases the slot's previous target, then captures the frontmost application's focused field
// into the slot. Nothing when no application is frontmost.
std::optional<FrontmostApplication> frontmost_application(const NativeInsertionApi& api,
                                                          NativeTargetSlot& slot);

}  // namespace corvane::editor_insertion
