// A dictation from the keyboard on a real X server (run under Xvfb, see
// cmake/parts/shortcut.cmake): the application core with its setup, the X11 hot keys, the tiny
// model installed from the resources and the real worker, a simulated microphone playing the
// model's test input and a simulated desktop with a text field in front. Holding the shortcut
// (xdotool keydown, keyup) records and the release stops: the dictation goes recording → saved,
// and the windows hear exactly one start and one stop. The tray's toggle starts and stops one too.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../lib/running_app.hpp"
#include "../support/sim_microphone.hpp"
#include "../support/sim_world.hpp"
#include "../support/temp_dir.hpp"
#include "history/store.hpp"
#include "lib/service_lookups.hpp"
#include "platform/linux/x11_global_shortcuts.hpp"
#include "platform/sim/sim_audio_input.hpp"
#include "settings/store.hpp"
#include "store/database.hpp"
#include "test_model.hpp"

namespace corvane::shortcut {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct NoNetwork final : model_store::ModelFetcher {
  expected<model_store::FetchedResponse, ErrorCode> fetch(const std::string&, std::uint64_t,
                                                          const std::atomic<bool>&) override {
    return unexpected(ErrorCode::model_download);
  }
};

// Waits (real time) until `done` holds; false after `limit`.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

class KeyboardDictation : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("CORVANE_EXPECT_DISPLAY")) GTEST_SKIP() << "needs the Xvfb session";
    lib::testing::ship_resources(resources, PACKAGED_MODEL_DIR, REAL_WORKER_PROGRAM);
    {
      // No start and stop sounds: there is no sound device here.
      auto opened = store::open_application_database(root / "data");
      ASSERT_TRUE(opened) << opened.error();
      auto stored = settings::load_app_settings(*opened);
      ASSERT_TRUE(stored);
      stored->interaction_sounds = false;
      ASSERT_TRUE(settings::save_app_settings(*opened, *stored));
    }
    world.desktop.add_application(900, "Notes", "org.example.notes");
    world.desktop.set_frontmost(900);
    world.desktop.add_field(900, u"", {0, 0});
    audio.add_device(corvane::testing::microphone_playing(test_model::tiny_model_input()));
    audio.set_default("handle-mic");

    running = std::make_unique<lib::testing::RunningApp>(root / "data", resources, audio);
    running->global_shortcuts = std::make_shared<platform::X11GlobalShortcuts>(running->shell);
    running->start(std::make_shared<NoNetwork>());
    ASSERT_TRUE(running->shell.settle()) << "the setup failed";
    auto status = running->shell.invoke_as("hub", "get_model_status")->wait(120s);
    ASSERT_TRUE(status && status->json == R"("ready")") << "the model did not become ready";
    // The user works in another application: none of ours has the keyboard focus.
    ASSERT_TRUE(running->shell.on_main([&] {
      platform::WindowOptions elsewhere;
      elsewhere.label = "elsewhere";
      ASSERT_TRUE(running->shell.create_window(elsewhere));
    }));
    ASSERT_TRUE(running->shell.focus("elsewhere"));
    // The microphone plays in real time: its clock follows the wall clock.
    audio_time = std::jthread([this](std::stop_token stop) {
      while (!stop.stop_requested()) {
        std::this_thread::sleep_for(10ms);
        world.clock.advance_by(10ms);
      }
    });
  }
  void TearDown() override {
    audio_time.request_stop();
    if (audio_time.joinable()) audio_time.join();
    running.reset();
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
  std::string heard() {
    std::string names;
    for (const auto& e : running->shell.events("hub")) names += e.event + " ";
    return names;
  }
  std::size_t saved_rows() {
    auto repository = lib::try_state_repository(running->services);
    auto rows = history::search_dictations(*repository, "", 10, 0);
    return rows ? rows->size() : 0;
  }
  static void xdotool(const std::string& arguments) {
    ASSERT_EQ(std::system(("xdotool " + arguments).c_str()), 0) << "xdotool " << arguments;
  }
  // Waits until the microphone has played the whole test input since `from` (its clock).
  bool input_played_since(Clock::Duration from) {
    const auto input = std::chrono::milliseconds(test_model::tiny_model_input().size() * 1000 /
                                                 test_model::kSampleRate);
    return eventually([&] { return world.clock.now() - from >= input + 300ms; });
  }

  corvane::testing::TempDir root_dir;
  const fs::path root = root_dir.path();
  const fs::path resources = root / "resources";
  corvane::testing::SimWorld world;
  platform::sim::SimAudioInput audio{world.clock};
  std::unique_ptr<lib::testing::RunningApp> running;
  std::jthread audio_time;
};

TEST_F(KeyboardDictation, HoldingTheShortcutRecordsAndItsReleaseSavesTheDictation) {
  xdotool("keydown alt+space");
  ASSERT_TRUE(eventually([&] { return states("recording") == 1; })) << "no recording started";
  ASSERT_TRUE(input_played_since(world.clock.now())) << "the microphone stopped playing";
  xdotool("keyup alt+space");
  ASSERT_TRUE(eventually([&] { return states("saved") == 1 || states("error") > 0; }, 120s));
  ASSERT_EQ(states("saved"), 1u) << "the dictation was not saved; last state: "
                                 << hub("dictation://state").back() << "; hub heard " << heard();
  EXPECT_EQ(hub("shortcut://action"), (std::vector<std::string>{"\"start\"", "\"stop\""}));
  EXPECT_EQ(saved_rows(), 1u);
}

TEST_F(KeyboardDictation, TheTraysToggleStartsAndStopsADictation) {
  ASSERT_TRUE(running->shell.click_menu("toggle"));
  ASSERT_TRUE(eventually([&] { return states("recording") == 1; })) << "no recording started";
  ASSERT_TRUE(input_played_since(world.clock.now())) << "the microphone stopped playing";
  ASSERT_TRUE(running->shell.click_menu("toggle"));
  ASSERT_TRUE(eventually([&] { return states("saved") == 1 || states("error") > 0; }, 120s));
  ASSERT_EQ(states("saved"), 1u) << "the dictation was not saved; last state: "
                                 << hub("dictation://state").back();
  EXPECT_TRUE(hub("shortcut://action").empty()) << "the tray announces no shortcut action";
  EXPECT_EQ(saved_rows(), 1u);
}

}  // namespace
}  // namespace corvane::shortcut
