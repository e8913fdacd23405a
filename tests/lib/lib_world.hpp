// A running application for the tests of the run events, menus and windows: the simulated shell
// with the hub, notetaker and scratchpad windows (or the application's own four), the simulated
// desktop, managed services with the event registry, a small runtime, the hooks and the application
// handle, with the run-event handler installed as the application installs it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "../support/eventually.hpp"
#include "../support/fake_insertion_host.hpp"
#include "../support/sim_world.hpp"
#include "app_context/app_handle.hpp"
#include "events/emitter.hpp"
#include "events/registry.hpp"
#include "lib/run_events.hpp"
#include "platform/shell_window_events.hpp"
#include "platform/sim/sim_audio_input.hpp"
#include "platform/sim/sim_shell.hpp"
#include "runtime/runtime.hpp"
#include "windows/close_handshake.hpp"
#include "windows/creation.hpp"

namespace corvane::lib::testing {

using corvane::testing::eventually;
using platform::sim::SimEmitted;
using platform::sim::SimEnding;

// The note-taker's part in a quit, as a test wants it to go.
struct FakeQuitStop final : windows::NotetakerQuitStop {
  std::atomic<bool> becomes_idle{true};
  std::atomic<int> calls{0};
  bool stop_and_wait_idle() override {
    ++calls;
    return becomes_idle;
  }
};

class LibWorld : public ::testing::Test {
 protected:
  LibWorld() {
    services.manage(std::make_shared<events::EventRegistry>(events::app_event_registry()));
  }
  ~LibWorld() override {
    if (started_) {
      if (!shell.ending()) shell.exit_now(0);
      shell.wait_for_run();
    }
    runtime.shutdown();
  }

  // Runs the shell with the three windows; `extra_setup` runs at the end of the setup hook.
  void start(std::function<void()> extra_setup = {}) {
    start_with([this, extra_setup]() -> expected<void, std::string> {
      for (const char* label : {"hub", "notetaker", "scratchpad"}) {
        platform::WindowOptions options;
        options.label = label;
        if (auto made = shell.create_window(options); !made) {
          return unexpected(made.error().message);
        }
      }
      if (extra_setup) extra_setup();
      return {};
    });
  }

  // Runs the shell with the application's own four windows, made as setup makes them.
  void start_app_windows() {
    start_with([this] { return windows::create_windows(app); });
  }

  // Runs the shell with `setup` as its setup hook and the run-event handler installed.
  void start_with(std::function<expected<void, std::string>()> setup) {
    platform::RunHooks run;
    run.setup = std::move(setup);
    run.on_run_event = [this](platform::RunEvent& event) {
      if (event.kind == platform::RunEvent::Kind::exit_requested) ++exit_requests;
      handle_run_event(app, event);
    };
    shell.start(std::move(run));
    started_ = true;
    ASSERT_TRUE(shell.settle());
  }

  // The window states that window creation registers.
  void add_window_states() {
    services.manage(scratchpad_state);
    services.manage(notetaker_state);
  }

  // The events named `event` that reached the window `label`.
  std::vector<std::string> payloads(const std::string& label, const std::string& event) {
    std::vector<std::string> out;
    for (const SimEmitted& e : shell.events(label)) {
      if (e.event == event) out.push_back(e.payload_json);
    }
    return out;
  }

  // The run's platform is the world's: the simulated one.
  corvane::testing::SimWorld world;
  corvane::testing::FakeInsertionHost host{world.clock};
  platform::sim::SimAudioInput& audio = world.audio;
  platform::sim::SimShell& shell = world.shell;
  platform::ShellWindowEvents window_events{shell};
  app_context::ManagedServices services;
  events::EventEmitter events{window_events, services};
  runtime::Runtime runtime{{.name_prefix = "test", .workers = 1, .blocking_threads = 2}};
  app_context::AppHooks hooks;
  platform::Platform& app_platform = world.platform;
  app_context::AppHandle app{services, runtime, events, host, hooks, app_platform};
  std::atomic<int> exit_requests{0};
  bool started_ = false;

  std::shared_ptr<windows::ScratchpadWindowState> scratchpad_state =
      std::make_shared<windows::ScratchpadWindowState>();
  std::shared_ptr<windows::NotetakerWindowState> notetaker_state =
      std::make_shared<windows::NotetakerWindowState>();
};

}  // namespace corvane::lib::testing
