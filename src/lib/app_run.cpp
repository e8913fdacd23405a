#include "lib/app_run.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>

#include "app_context/app_handle.hpp"
#include "events/emitter.hpp"
#include "events/registry.hpp"
#include "lib/app_config.hpp"
#include "lib/bar_panel.hpp"
#include "lib/bundle_icons.hpp"
#include "lib/command_table.hpp"
#include "lib/frontend_assets.hpp"
#include "lib/run_events.hpp"
#include "lib/setup.hpp"
#include "lib/shell_insertion_host.hpp"
#include "lib/stop_signals.hpp"
#include "platform/embedded_assets.hpp"
#include "platform/linux/curl_https_client.hpp"
#include "platform/linux/linux_platform.hpp"
#include "platform/linux/program_paths.hpp"
#include "platform/linux/session_check.hpp"
#include "platform/linux/single_instance.hpp"
#include "platform/platform.hpp"
#include "platform/shell_window_events.hpp"
#include "platform/sim/sim_platform.hpp"
#include "transcription/registry.hpp"
#include "windows/creation.hpp"
#include "zarqo/note_panels.h"

namespace corvane::lib {
namespace {

constexpr std::string_view kSimulatedArgument = "--simulated";
// The exit status of a run whose generated configuration could not be built.
constexpr int kConfigurationFailureStatus = 101;

// A shell that cannot be built leaves nothing to run: the program ends at once.
[[noreturn]] void fail_to_build(const std::string& error) {
  std::fprintf(stderr, "Corvane failed to build: %s\n", error.c_str());
  std::abort();
}

// Once the loop has ended nothing waits for the speech engines any more: a model download or a
// transcription under way is stopped, so that the runtime's shutdown does not wait for it.
void stop_speech_engines(const app_context::ManagedServices& services) {
  auto speech_models = services.try_get<transcription::SpeechModelRegistry>();
  if (!speech_models) return;
  for (const auto& entry : speech_models->entries()) entry->engine->cancel();
}

// The insertion engine keeps away from other applications while a note panel has the keyboard.
bool note_panel_has_keyboard_focus() { return zarqo_note_panel_has_keyboard_focus() != 0; }

// Everything after the platform, which is chosen once and passed down from here; the value is
// installed for the native layer in the setup hook, once the toolkit is up, once for the whole
// run.
int run_on(platform::Platform& platform, std::shared_ptr<events::EventRegistry> registry,
           SetupOptions options = {}) {
  platform.note_panel_has_keyboard_focus = note_panel_has_keyboard_focus;
  platform::AppLoop& loop = *platform.loop;
  platform::WebWindows& windows = *platform.windows;
  app_context::ManagedServices services;
  platform::ShellWindowEvents window_events(windows);
  events::EventEmitter events(window_events, services);
  runtime::Runtime runtime;
  ShellInsertionHost insertion_host(loop, windows, platform.desktop.get(), events, services,
                                    steady_clock());
  app_context::AppHooks hooks;
  app_context::AppHandle app{services, runtime, events, insertion_host, hooks, platform};

  windows.set_command_handler(bindings::command_handler(app));
  loop.set_second_instance_handler([&app](std::vector<std::string> args, std::string dir) {
    windows::on_second_instance(app, std::move(args), std::move(dir));
  });

  platform::RunHooks run;
  run.setup = [&app, registry, &options] {
    // The native layer's one installation: the value is complete, and nothing changes it until
    // the run has ended.
    platform::install_platform(app.platform);
    return setup_app(app, registry, std::move(options));
  };
  run.on_run_event = [&app](platform::RunEvent& event) { handle_run_event(app, event); };
  run.build_failed = fail_to_build;
  int status;
  {
    StopSignals stop_signals(loop);
    status = loop.run(std::move(run));
  }
  // The jobs end first, then the services, while the emitter and the shell they use still exist.
  stop_speech_engines(services);
  runtime.shutdown();
  // The meetings' engine, with its worker, goes before the services.
  if (platform.speech_recognizer) platform.speech_recognizer->bind(nullptr);
  services.release_all();
  platform::install_platform({});
  return status;
}

int run_gtk(const AppConfig& app_config, std::vector<std::string> args,
            std::shared_ptr<events::EventRegistry> registry) {
  platform::GtkShellConfig config;
  config.product_name = app_config.identity.product_name;
  config.identifier = app_config.identity.identifier;
  config.scheme = app_config.scheme;
  config.content_security_policy = app_config.content_security_policy;
  config.assets = platform::embedded_page_assets(app_config.frontend);
  config.dev_server_url = app_config.dev_url;
  config.default_window_icon_rgba = app_config.default_window_icon_rgba;
  // The 32 x 32 bundle icon is the tray's glyph; the larger ones picture the windows.
  for (const std::string& path : app_config.bundle_icons) {
    if (path != kTrayIconPath) config.window_icon_pngs.emplace_back(bundle_icon_png(path));
  }
  config.permissions = app_config.permissions;
  config.args = std::move(args);
  platform::InPlaceUpdaterOptions updater;
  if (!app_config.updater.endpoints.empty())
    updater.endpoint = app_config.updater.endpoints.front();
  updater.pubkey = app_config.updater.pubkey;
  updater.current_version = app_config.identity.version;
  // Said before anything else: a session that cannot carry the program may not show it either.
  config.session_notice = platform::unsupported_session_notice(
      platform::read_session_facts([](const char* name) { return std::getenv(name); }));
  if (!config.session_notice.empty()) {
    std::fprintf(stderr, "[session] %s\n", config.session_notice.c_str());
  }
  platform::Platform platform =
      platform::linux::make_platform(std::move(config), std::move(updater));
  SetupOptions options;
  // The bar draws itself into the GTK window of the shell's "bar" window.
  options.make_bar_panel = [](const platform::Platform& run) -> std::shared_ptr<ZQVellothBarPanel> {
    auto native = run.windows->native_window("bar");
    if (!native) return nullptr;
    return make_gtk_bar_panel(*run.loop, static_cast<GtkWidget*>(*native), run.clock);
  };
  return run_on(platform, std::move(registry), std::move(options));
}

int run_simulated(const AppConfig& app_config, const std::vector<std::string>& args,
                  std::shared_ptr<events::EventRegistry> registry) {
  auto data_home = platform::xdg_data_home();
  if (!data_home) fail_to_build(data_home.error());
  platform::sim::SimPlatformOptions options;
  options.shell.data_dir = *data_home / app_config.identity.identifier;
  options.shell.resource_dir = platform::resources_beside_executable();
  // The speech model is still downloaded from the network.
  options.https = std::make_shared<platform::CurlHttpsClient>();
  options.text_field_in_front = true;
  const std::filesystem::path data_dir = options.shell.data_dir;
  platform::sim::SimPlatform sim = platform::sim::make_platform(std::move(options));
  platform::Platform& platform = sim.platform;
  // A simulated run keeps its data where a desktop run does: one instance of either at a time.
  platform::sim::SimShell& shell = *sim.shell;
  auto instance =
      platform::acquire_app_instance(app_config.identity.identifier, args,
                                     [&shell](std::vector<std::string> later, std::string dir) {
                                       shell.second_launch(std::move(later), std::move(dir));
                                     });
  if (instance.notified) {
    std::printf("Corvane already runs with the data directory %s; this launch was handed to it\n",
                data_dir.c_str());
    return 0;
  }
  // Nothing shows on screen, so one line says what runs.
  std::printf(
      "Corvane runs simulated (no windows, no audio devices); data directory %s; Ctrl-C quits\n",
      data_dir.c_str());
  std::fflush(stdout);
  return run_on(platform, std::move(registry));
}

}  // namespace

RunRequest read_arguments(const std::vector<std::string>& args) {
  RunRequest request;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == kSimulatedArgument) {
      request.simulated = true;
    } else if (args[i] == "--help" || args[i] == "-h") {
      request.kind = RunRequest::Kind::help;
      return request;
    } else {
      request.kind = RunRequest::Kind::unknown;
      request.unknown = args[i];
      return request;
    }
  }
  return request;
}

std::string_view usage_text() {
  return "usage: Corvane [--simulated]\n"
         "  --simulated  run without a desktop: a simulated shell and audio devices, no windows\n"
         "  --help       show this text\n";
}

int run_app(std::vector<std::string> args, std::span<const platform::EmbeddedAsset> frontend) {
  const RunRequest request = read_arguments(args);
  if (request.kind == RunRequest::Kind::help) {
    std::fputs(std::string(usage_text()).c_str(), stdout);
    return 0;
  }
  if (request.kind == RunRequest::Kind::unknown) {
    std::fprintf(stderr, "Corvane: unknown argument \"%s\"\n%s", request.unknown.c_str(),
                 std::string(usage_text()).c_str());
    return 2;
  }
  // The configuration comes first, on a thread of its own; the program cannot start without it.
  auto config = build_app_config_on_own_thread(frontend);
  if (!config) {
    std::fprintf(stderr, "Corvane: the generated configuration failed during creation: %s\n",
                 config.error().c_str());
    return kConfigurationFailureStatus;
  }
  // A duplicate event name ends the start here, before anything else exists.
  auto registry = std::make_shared<events::EventRegistry>(events::app_event_registry());
  if (request.simulated) return run_simulated(*config, args, std::move(registry));
  return run_gtk(*config, std::move(args), std::move(registry));
}

}  // namespace corvane::lib
