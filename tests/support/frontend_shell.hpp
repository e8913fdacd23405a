// The built-in front end in the real shell for the desktop tests: the shell's configuration from
// the application's own (embedded pages, policy, permissions, icon), and reads of a window's page
// from a test thread (its text, the value of a script the test wrote, its picture), each waited
// for with a deadline.
#pragma once

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib/app_config.hpp"
#include "platform/embedded_assets.hpp"
#include "platform/linux/gtk_shell.hpp"

namespace corvane::testing {

// How long a test waits for a page to show or answer something. Generous: a web process started
// on a loaded machine can take a long time, and a wait that is met ends at once.
inline constexpr std::chrono::seconds kPageDeadline{120};

// What the hub and its settings dialog read from a small settled core: a finished onboarding, a
// speech model that is ready, an idle dictation, and settings with the `appearance` given.
inline std::map<std::string, std::string, std::less<>> settled_hub_answers(
    std::string_view appearance = "system") {
  return {
      {"get_onboarding", R"({"schema_version":2,"current_step":"complete","completed":true})"},
      {"get_model_download_snapshot",
       R"({"phase":"ready","downloaded_bytes":0,"total_bytes":0,"error":null})"},
      {"get_snapshot", R"({"job_id":null,"revision":4,"phase":{"status":"idle"}})"},
      {"get_settings",
       R"({"shortcut":"Option+Space","shortcut_mode":"hold","language":{"kind":"auto"},)"
       R"("saved_languages":[],"input_device_id":null,"appearance":")" +
           std::string(appearance) +
           R"(","keep_history":true,"retain_audio":false,"keep_idle_bar_visible":false,)"
           R"("launch_at_login":false,"interaction_sounds":true,)"
           R"("automatically_learn_dictionary":true})"},
      {"get_permission_snapshot",
       R"({"microphone":"granted","accessibility":"granted","input_monitoring":"granted"})"},
      {"get_function_key_tap_status", R"({"installed":false,"taken_shortcut":null})"},
      {"get_model_status", R"("ready")"},
      {"get_supported_languages",
       R"([{"locale":"en-US","name":"English","native_name":"English","short_label":"EN"}])"},
      {"list_audio_input_devices", R"([{"id":"mic","name":"USB Microphone","is_default":true}])"},
      {"list_scratchpad_notes", "[]"},
      {"ready_scratchpad", "null"},
  };
}

// The settled answers with the desktop's own appearance.
inline const std::map<std::string, std::string, std::less<>> kSettledHubAnswers =
    settled_hub_answers();

// A visible window of the surface `label`, the size the desktop tests show them at.
inline platform::WindowOptions page_window(const std::string& label) {
  platform::WindowOptions options;
  options.label = label;
  options.page = "index.html?surface=" + label;
  options.title = "Corvane " + label;
  options.width = 1000;
  options.height = 700;
  options.visible = true;
  return options;
}

// Answers the calls that `answers` names and takes no other.
inline platform::CommandHandler answering(std::map<std::string, std::string, std::less<>> answers) {
  return [answers = std::move(answers)](std::string_view, std::string_view command,
                                        std::string_view, platform::ReplyHandle reply) {
    auto answer = answers.find(command);
    if (answer == answers.end()) return false;
    reply->succeed(answer->second);
    return true;
  };
}

inline platform::GtkShellConfig frontend_shell_config(const lib::AppConfig& app,
                                                      std::string program) {
  platform::GtkShellConfig config;
  config.product_name = app.identity.product_name;
  config.identifier = app.identity.identifier + ".test";
  config.scheme = app.scheme;
  config.content_security_policy = app.content_security_policy;
  config.assets = platform::embedded_page_assets(app.frontend);
  config.default_window_icon_rgba = app.default_window_icon_rgba;
  config.permissions = app.permissions;
  config.args = {std::move(program)};
  return config;
}

// Called from a thread other than the shell's main thread.
class PageProbe {
 public:
  explicit PageProbe(platform::GtkShell& shell) : shell_(shell) {}

  // What the page shows; nothing when the loop did not answer in time.
  std::optional<std::string> text_of(const std::string& label) {
    return ask(label, [](platform::GtkShell& shell, const std::string& window, Done done) {
      return shell.page_text(window, std::move(done)).has_value();
    });
  }

  // The value of `script` (an expression the test wrote) when it is a string.
  std::optional<std::string> evaluate(const std::string& label, const std::string& script) {
    return ask(label, [script](platform::GtkShell& shell, const std::string& window, Done done) {
      return shell.evaluate_test_script(window, script, std::move(done)).has_value();
    });
  }

  bool snapshot(const std::string& label, const std::filesystem::path& path) {
    auto written = std::make_shared<std::promise<bool>>();
    auto future = written->get_future();
    if (!shell_.post([this, label, path, written] {
          if (!shell_.snapshot_png(label, path.string(),
                                   [written](bool ok) { written->set_value(ok); })) {
            written->set_value(false);
          }
        })) {
      return false;
    }
    return future.wait_for(kPageDeadline) == std::future_status::ready && future.get();
  }

 private:
  using Done = std::function<void(std::optional<std::string>)>;

  template <typename Start>
  std::optional<std::string> ask(const std::string& label, Start start) {
    auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
    auto future = answer->get_future();
    if (!shell_.post([this, label, answer, start] {
          if (!start(shell_, label, [answer](auto text) { answer->set_value(std::move(text)); })) {
            answer->set_value(std::nullopt);
          }
        })) {
      return std::nullopt;
    }
    if (future.wait_for(kPageDeadline) != std::future_status::ready) return std::nullopt;
    return future.get();
  }

  platform::GtkShell& shell_;
};

}  // namespace corvane::testing
