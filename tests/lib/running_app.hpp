// One application run over the simulated shell with the real setup hook, torn down as the
// application tears down. For the tests that start the whole application core.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "events/emitter.hpp"
#include "events/registry.hpp"
#include "lib/command_table.hpp"
#include "lib/run_events.hpp"
#include "lib/setup.hpp"
#include "lib/shell_insertion_host.hpp"
#include "model_store/fetcher.hpp"
#include "model_store/model_store.hpp"
#include "platform/platform.hpp"
#include "platform/shell_window_events.hpp"
#include "platform/sim/sim_platform.hpp"

namespace corvane::lib::testing {

// Lays out `resources` as a packaged application ships them: the model files of `model_dir` and
// the worker program `worker`.
inline void ship_resources(const std::filesystem::path& resources,
                           const std::filesystem::path& model_dir,
                           const std::filesystem::path& worker) {
  namespace fs = std::filesystem;
  const fs::path shipped = resources / "models" / model_store::kModelDirectoryName;
  fs::create_directories(shipped);
  for (const auto& entry : fs::directory_iterator(model_dir)) {
    fs::copy_file(entry.path(), shipped / entry.path().filename());
  }
  fs::create_directories(resources / "ultra-worker");
  fs::create_symlink(worker, resources / "ultra-worker" / "zarqo-ultra-worker");
}

// The run's platform is the simulated one, as a simulated run's; a test replaces in
// `app_platform` what it drives before start (the desktop's own hot keys, say) and reaches the
// simulated facilities by their types here.
struct RunningApp {
  RunningApp(const std::filesystem::path& data_dir, const std::filesystem::path& resource_dir)
      : sim(platform::sim::make_platform(options(data_dir, resource_dir))) {}
  ~RunningApp() {
    if (!shell.ending()) shell.exit_now(0);
    shell.wait_for_run();
    runtime.shutdown();
    platform::install_platform({});
    services.release_all();
  }

  // Starts the shell with the command handler and the setup hook, whose model store downloads
  // through `fetcher`. Does not wait for the setup.
  void start(std::shared_ptr<model_store::ModelFetcher> fetcher) {
    shell.set_command_handler(bindings::command_handler(app));
    // Installed once for the native layer, as the application's run does.
    platform::install_platform(app_platform);
    platform::RunHooks run;
    run.setup = [this, fetcher] {
      SetupOptions options;
      options.model_store.fetcher = fetcher;
      options.model_store.manifest_text = manifest_text;
      options.make_bar_panel = make_bar_panel;
      return setup_app(app, std::make_shared<events::EventRegistry>(events::app_event_registry()),
                       std::move(options));
    };
    run.on_run_event = [this](platform::RunEvent& event) { handle_run_event(app, event); };
    shell.start(std::move(run));
  }

  static platform::sim::SimPlatformOptions options(const std::filesystem::path& data_dir,
                                                   const std::filesystem::path& resource_dir) {
    platform::sim::SimPlatformOptions made;
    made.shell = platform::sim::SimShellOptions{data_dir, resource_dir, {}};
    return made;
  }

  platform::sim::SimPlatform sim;
  platform::Platform& app_platform = sim.platform;
  // The simulated facilities by their types (a member of `app_platform` that a test replaces
  // leaves its simulated one working here).
  platform::sim::SimShell& shell = *sim.shell;
  platform::sim::SimGlobalShortcuts& hot_keys = *sim.global_shortcuts;
  platform::sim::SimAudioInput& audio = *sim.audio_input;
  platform::sim::SimDesktop& desktop = *sim.desktop;
  VirtualClock& clock = *sim.clock;
  // The model manifest's text; the built-in one when empty.
  std::string manifest_text;
  // Set before start to install the native bar in the panel it makes.
  std::function<std::shared_ptr<ZQVellothBarPanel>(const platform::Platform&)> make_bar_panel;
  platform::ShellWindowEvents window_events{shell};
  app_context::ManagedServices services;
  events::EventEmitter events{window_events, services};
  runtime::Runtime runtime{{.name_prefix = "test", .workers = 1, .blocking_threads = 2}};
  ShellInsertionHost host{shell, shell, &desktop, events, services, steady_clock()};
  app_context::AppHooks hooks;
  app_context::AppHandle app{services, runtime, events, host, hooks, app_platform};
};

}  // namespace corvane::lib::testing
