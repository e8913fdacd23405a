#include "lib/shell_insertion_host.hpp"

#include <future>

#include "app_context/service_lookups.hpp"
#include "editor_insertion/request_event.hpp"
#include "lib/app_identity.hpp"

namespace corvane::lib {

using editor_insertion::WindowFocus;

ShellInsertionHost::ShellInsertionHost(platform::Shell& shell, events::EventEmitter& events,
                                       const app_context::ManagedServices& services, Clock& clock)
    : shell_(shell), events_(events), services_(services), clock_(clock) {}

WindowFocus ShellInsertionHost::window_focus(std::string_view label) {
  if (!shell_.has_window(label)) return WindowFocus::absent;
  auto answer = std::make_shared<std::promise<WindowFocus>>();
  std::future<WindowFocus> focus = answer->get_future();
  bool posted = shell_.post([this, answer, label = std::string(label)] {
    auto focused = shell_.window_focused(label);
    if (!focused) {
      answer->set_value(WindowFocus::absent);
    } else {
      answer->set_value(*focused ? WindowFocus::focused : WindowFocus::unfocused);
    }
  });
  if (!posted) return WindowFocus::unknown;
  // A task that the ended loop dropped breaks the promise: nobody can tell then.
  try {
    return focus.get();
  } catch (const std::future_error&) {
    return WindowFocus::unknown;
  }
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
