// The application as the insertion router needs it: its own editor windows (is one focused, and
// the request event to one of them), its identity, its clock and its "replies" service.
//
// The shell implements it once windows exist; until the command interface's event registry is
// there, `emit_editor_request` is the seam it plugs into. Every method may be called from any
// thread except the main thread (window_focus waits for the main thread's answer).
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "editor_insertion/editor_replies.hpp"
#include "editor_insertion/local_dictation_request.hpp"

namespace corvane::editor_insertion {

enum class WindowFocus {
  absent,     // no window with this label exists
  unfocused,  // it exists and does not have the focus
  focused,
  unknown,  // the main thread could not answer
};

class InsertionHost {
 public:
  InsertionHost() = default;
  InsertionHost(const InsertionHost&) = delete;
  InsertionHost& operator=(const InsertionHost&) = delete;
  virtual ~InsertionHost() = default;

  // Asks the window `label` on the main thread whether it has the focus; blocks until answered.
  virtual WindowFocus window_focus(std::string_view label) = 0;
  // The focus of each window of `labels`, in that order. By default one window_focus each; a host
  // that asks the main thread answers them all in one visit, which a busy loop makes worth it.
  virtual std::vector<WindowFocus> windows_focus(std::span<const std::string_view> labels) {
    std::vector<WindowFocus> answers;
    for (std::string_view label : labels) answers.push_back(window_focus(label));
    return answers;
  }
  // Emits "editor-dictation://request" with `request` to the window `label` only; false when it
  // could not be sent.
  virtual bool emit_editor_request(std::string_view label,
                                   const LocalDictationRequest& request) = 0;
  // The application's own bundle identifier (the source_app of own-window insertions).
  virtual std::string bundle_identifier() = 0;
  // The clock of the two-second reply wait.
  virtual Clock& clock() = 0;
  // The managed "replies" service, or nullptr when it is not registered.
  virtual std::shared_ptr<EditorReplies> editor_replies() = 0;
};

}  // namespace corvane::editor_insertion
