// The insertion router: where dictated text goes and how it gets there.
//
// `capture_targets` runs when recording stops, while the user still looks at the target: either
// one of the application's own editor windows is focused (its page is asked to remember its
// caret), or the frontmost application's focused field and the correction observer's target are
// captured. `insert_dictated_text` then delivers the final text: to the own window by a request
// that its page answers within 2 s, or to the other application by a clipboard paste (backup,
// write, paste keystroke, read-back, restore), falling back to a direct accessibility write only
// when the clipboard could not be written and the text has no HTML, and to a plain copy for the
// user to paste. Text meant for a password field is never put on the clipboard.
//
// The router asks the main thread about windows, so it never runs on the main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app_context/app_handle.hpp"
#include "base/expected.hpp"
#include "editor_insertion/insertion_context.hpp"
#include "editor_insertion/insertion_outcome.hpp"
#include "error.hpp"

namespace corvane::editor_insertion {

// The own editor windows, in the order in which their focus is asked.
inline constexpr std::string_view kOwnEditorWindows[] = {"scratchpad", "notetaker", "hub"};
// The source_app name of insertions into the application's own windows.
inline constexpr std::string_view kOwnApplicationName = "Corvane";

expected<void, ErrorCode> capture_targets(InsertionContext& context);

// `html`: the correction stage's rich text; none (or empty) for plain insertions.
expected<InsertionOutcome, ErrorCode> insert_dictated_text(InsertionContext& context,
                                                           std::string_view text,
                                                           std::optional<std::string_view> html);

// The label of the first own editor window that has the focus; nothing when none has it;
// insertion_failed when a window could not be asked.
expected<std::optional<std::string>, ErrorCode> own_editor_target(InsertionHost& host);

enum class EditorAnswer { accepted, failed, no_answer };

// Sends `request` to the own window `label` (which must still be the focused own window) and
// waits up to 2 s for its page's reply.
EditorAnswer request_editor_insertion(InsertionHost& host, EditorReplies& replies,
                                      std::string_view label, const LocalDictationRequest& request);

bool emit_editor_request(InsertionHost& host, std::string_view label,
                         const LocalDictationRequest& request);

// A fresh context over the host's "replies" service (insertion_failed when it is missing).
expected<std::unique_ptr<InsertionContext>, ErrorCode> insertion_context(InsertionHost& host);

// The body of the insert_text command: inserts wherever the focus is now; an error becomes
// failed {insertion_failed} without a source application.
InsertionOutcome insert_text(InsertionHost& host, std::string_view text);

// Puts plain text on the clipboard while no insertion of `context` runs (the copy commands and
// the clipboard recovery).
expected<void, ErrorCode> copy_to_clipboard(InsertionContext& context, std::string_view text);

// The command bodies of insert_text and copy_text, on the application's insertion host: the
// copy puts `text` on the clipboard through a fresh context (insertion_failed when none can be
// made or the copy fails).
InsertionOutcome insert_text_command(app_context::AppHandle& app, std::string_view text);
expected<void, ErrorCode> copy_text(app_context::AppHandle& app, std::string_view text);

}  // namespace corvane::editor_insertion
