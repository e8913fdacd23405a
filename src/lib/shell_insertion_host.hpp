// The application as the insertion router sees it, over the shell: the focus of its own windows
// (asked on the main thread, unless the desktop's frontmost application is another process), the
// editor request event, its identity, the application's clock and the managed "replies" service.
// Every method may be called from any thread but the main thread.
#pragma once

#include "app_context/managed_services.hpp"
#include "editor_insertion/insertion_host.hpp"
#include "events/emitter.hpp"
#include "platform/app_loop.hpp"
#include "platform/desktop.hpp"
#include "platform/web_windows.hpp"

namespace corvane::lib {

class ShellInsertionHost final : public editor_insertion::InsertionHost {
 public:
  // Every argument must outlive the host; `desktop` may be null (then the windows alone are asked).
  ShellInsertionHost(platform::AppLoop& loop, platform::WebWindows& windows,
                     platform::Desktop* desktop, events::EventEmitter& events,
                     const app_context::ManagedServices& services, Clock& clock);

  editor_insertion::WindowFocus window_focus(std::string_view label) override;
  std::vector<editor_insertion::WindowFocus> windows_focus(
      std::span<const std::string_view> labels) override;
  bool emit_editor_request(std::string_view label,
                           const editor_insertion::LocalDictationRequest& request) override;
  std::string bundle_identifier() override;
  Clock& clock() override;
  std::shared_ptr<editor_insertion::EditorReplies> editor_replies() override;

 private:
  platform::AppLoop& loop_;
  platform::WebWindows& windows_;
  platform::Desktop* desktop_;
  events::EventEmitter& events_;
  const app_context::ManagedServices& services_;
  Clock& clock_;
};

}  // namespace corvane::lib
