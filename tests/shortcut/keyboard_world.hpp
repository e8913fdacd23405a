// The application core running on a real X server for a dictation from the keyboard: its setup
// with the X11 hot keys (or the simulated ones, which need no X server), the tiny model installed
// from the resources with the real worker, a simulated microphone that plays in real time and a
// simulated desktop with a text field in front while the user works in another application. For the
// keyboard dictation test and the shortcut benchmark and the cancel key's test; needs DISPLAY for
// the X11 hot keys.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../lib/running_app.hpp"
#include "../support/eventually.hpp"
#include "../support/sim_microphone.hpp"
#include "../support/temp_dir.hpp"
#include "app_context/service_lookups.hpp"
#include "history/store.hpp"
#include "platform/linux/x11_global_shortcuts.hpp"
#include "settings/store.hpp"
#include "store/database.hpp"
#include "test_model.hpp"

namespace corvane::shortcut::testing {

using namespace std::chrono_literals;

// Any download is a failure: the model comes from the resources.
struct NoNetwork final : model_store::ModelFetcher {
  expected<model_store::FetchedResponse, ErrorCode> fetch(const std::string&, std::uint64_t,
                                                          const std::atomic<bool>&) override {
    return unexpected(ErrorCode::model_download);
  }
};

using corvane::testing::eventually;

class KeyboardWorld {
 public:
  enum class HotKeys { x11, simulated };
  KeyboardWorld(const std::filesystem::path& model_dir, const std::filesystem::path& worker,
                HotKeys hot_keys = HotKeys::x11)
      : model_dir_(model_dir), worker_(worker), hot_keys_(hot_keys) {}
  ~KeyboardWorld() {
    audio_time_.request_stop();
    if (audio_time_.joinable()) audio_time_.join();
    running.reset();
  }
  KeyboardWorld(const KeyboardWorld&) = delete;
  KeyboardWorld& operator=(const KeyboardWorld&) = delete;

  // Starts the application and waits for the model; answers what went wrong, empty for nothing.
  std::string start() {
    namespace fs = std::filesystem;
    const fs::path resources = root / "resources";
    lib::testing::ship_resources(resources, model_dir_, worker_);
    {
      // No start and stop sounds: there is no sound device here.
      auto opened = store::open_application_database(root / "data");
      if (!opened) return opened.error();
      auto stored = settings::load_app_settings(*opened);
      if (!stored) return "the settings could not be read";
      stored->interaction_sounds = false;
      if (!settings::save_app_settings(*opened, *stored)) return "the settings could not be saved";
    }
    running = std::make_unique<lib::testing::RunningApp>(root / "data", resources);
    running->desktop.add_application(900, "Notes", "org.example.notes");
    running->desktop.set_frontmost(900);
    running->desktop.add_field(900, u"", {0, 0});
    running->audio.add_device(corvane::testing::microphone_playing(test_model::tiny_model_input()));
    running->audio.set_default("handle-mic");
    if (hot_keys_ == HotKeys::x11) {
      running->app_platform.global_shortcuts =
          std::make_shared<platform::X11GlobalShortcuts>(running->shell);
    }
    running->start(std::make_shared<NoNetwork>());
    if (!running->shell.settle()) return "the setup failed";
    auto status = running->shell.invoke_as("hub", "get_model_status")->wait(120s);
    if (!status || status->json != R"("ready")") return "the model did not become ready";
    // The user works in another application: none of ours has the keyboard focus.
    bool made = false;
    running->shell.on_main([&] {
      platform::WindowOptions elsewhere;
      elsewhere.label = "elsewhere";
      made = running->shell.create_window(elsewhere).has_value();
    });
    if (!made || !running->shell.focus("elsewhere")) return "no other window to focus";
    // The microphone plays in real time: its clock follows the wall clock.
    audio_time_ = std::jthread([this](std::stop_token stop) {
      while (!stop.stop_requested()) {
        std::this_thread::sleep_for(1ms);
        running->clock.advance_by(1ms);
      }
    });
    return {};
  }

  std::vector<std::string> hub(std::string_view event) {
    std::vector<std::string> payloads;
    for (const auto& e : running->shell.events("hub")) {
      if (e.event == event) payloads.push_back(e.payload_json);
    }
    return payloads;
  }
  // How many "dictation://state" payloads carried this status.
  std::size_t states(const std::string& status) {
    std::size_t n = 0;
    for (const auto& payload : hub("dictation://state")) {
      if (payload.find("\"status\":\"" + status + "\"") != std::string::npos) ++n;
    }
    return n;
  }
  std::string last_state() {
    auto all = hub("dictation://state");
    return all.empty() ? "none" : all.back();
  }
  std::size_t saved_rows() {
    auto repository = app_context::lookup_repository(running->services);
    auto rows = history::search_dictations(*repository, "", 10, 0);
    return rows ? rows->size() : 0;
  }
  // Waits until the microphone has played the whole test input from now on.
  bool input_played() {
    const auto from = running->clock.now();
    const auto input = std::chrono::milliseconds(test_model::tiny_model_input().size() * 1000 /
                                                 test_model::kSampleRate);
    return eventually([&] { return running->clock.now() - from >= input + 300ms; });
  }

  corvane::testing::TempDir root_dir;
  const std::filesystem::path root = root_dir.path();
  std::unique_ptr<lib::testing::RunningApp> running;

 private:
  const std::filesystem::path model_dir_;
  const std::filesystem::path worker_;
  const HotKeys hot_keys_;
  std::jthread audio_time_;
};

}  // namespace corvane::shortcut::testing
