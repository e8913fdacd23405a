/*
 * Tells callers off the main thread which of the application's windows has the focus, and gives
 * them the editor request event and shared objects of the running application. A focus query drops
 * labels that have no window, then tries to settle the rest from the frontmost process alone, and
 * only then posts a task to the main loop and blocks for its answer. Called on the main thread,
 * that wait would hold up the very task it waits for.
 */
#include "lib/shell_insertion_host.hpp"

#include <unistd.h>

#include <future>

#include "app_context/service_lookups.hpp"
#include "editor_insertion/request_event.hpp"
#include "lib/app_identity.hpp"

namespace corvane::lib {

using editor_insertion::WindowFocus;

ShellInsertionHost::ShellInsertionHost(platform::AppLoop& loop, platform::WebWindows& windows,
                                       platform::Desktop* desktop, events::EventEmitter& events,
                                       const app_context::ManagedServices& services, Clock& clock)
    : loop_(loop),
      windows_(windows),
      desktop_(desktop),
      events_(events),
      services_(services),
      clock_(clock) {}

WindowFocus ShellInsertionHost::window_focus(std::string_view label) {
  // One label gives exactly one answer, so front() is valid.
  return windows_focus(std::span<const std::string_view>(&label, 1)).front();
}

std::vector<WindowFocus> ShellInsertionHost::windows_focus(
    std::span<const std::string_view> labels) {
  // Labels without a window keep absent. With three labels of which the second has no window,
  // where becomes {0, 2} and answers[1] is never touched again.
  std::vector<WindowFocus> answers(labels.size(), WindowFocus::absent);
  std::vector<std::string> present;
  std::vector<std::size_t> where;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (!windows_.has_window(labels[i])) continue;
    present.emplace_back(labels[i]);
    where.push_back(i);
  }
  if (present.empty()) return answers;
  // Every dictation into another application asks this twice: while the window manager's active
  // window belongs to another process, none of ours is in front, and the main thread (perhaps
  // busy with a page) is not waited for.
  if (desktop_) {
    // No frontmost application, or a pid of 0 or less, proves nothing, so the query goes on to the
    // main thread.
    if (auto front = desktop_->frontmost_application();
        front && front->pid > 0 && front->pid != ::getpid()) {
      for (std::size_t i : where) answers[i] = WindowFocus::unfocused;
      return answers;
    }
  }
  auto answer = std::make_shared<std::promise<std::vector<WindowFocus>>>();
  std::future<std::vector<WindowFocus>> focus = answer->get_future();
  bool posted = loop_.post([this, answer, present = std::move(present)] {
    std::vector<WindowFocus> found;
    for (const std::string& label : present) {
      auto focused = windows_.window_focused(label);
      // A failed query counts as absent. Each label adds one entry, which keeps found in step with
      // where.
      if (!focused) {
        found.push_back(WindowFocus::absent);
      } else {
        found.push_back(*focused ? WindowFocus::focused : WindowFocus::unfocused);
      }
    }
    answer->set_value(std::move(found));
  });
  // Stands when the loop refuses the task. Sized by where, because present was moved into the
  // task.
  std::vector<WindowFocus> found(where.size(), WindowFocus::unknown);
  // A task that the ended loop dropped breaks the promise: nobody can tell then.
  if (posted) {
    try {
      found = focus.get();
    } catch (const std::future_error&) {
    }
  }
  for (std::size_t i = 0; i < where.size(); ++i) answers[where[i]] = found[i];
  return answers;
}

bool ShellInsertionHost::emit_editor_request(
    std::string_view label, const editor_insertion::LocalDictationRequest& request) {
  return editor_insertion::emit_request_event(events_, label, request);
}

std::string ShellInsertionHost::bundle_identifier() { return std::string(kBundleIdentifier); }

Clock& ShellInsertionHost::clock() { return clock_; }

std::shared_ptr<editor_insertion::EditorReplies> ShellInsertionHost::editor_replies() {
  return app_context::lookup_editor_replies(services_);
}

}  // namespace corvane::lib
