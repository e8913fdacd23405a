#include "lib/app_run.hpp"

#include <memory>
#include <utility>

#include "bindings/command_table.hpp"
#include "bindings/event_emitter.hpp"
#include "bindings/event_registry.hpp"
#include "lib/app_handle.hpp"
#include "lib/app_identity.hpp"
#include "lib/run_events.hpp"
#include "lib/setup.hpp"
#include "lib/shell_insertion_host.hpp"
#include "platform/linux/gtk_shell.hpp"
#include "platform/linux/pulse_audio_input.hpp"
#include "platform/shell_window_events.hpp"
#include "windows/hub.hpp"

namespace corvane::lib {

int run_app(std::vector<std::string> args) {
  // A duplicate event name ends the start here, before anything else exists.
  auto registry = std::make_shared<bindings::EventRegistry>(bindings::app_event_registry());

  platform::GtkShellConfig config;
  config.product_name = std::string(kProductName);
  config.identifier = std::string(kBundleIdentifier);
  config.scheme = std::string(kPageScheme);
  config.content_security_policy = std::string(kContentSecurityPolicy);
  config.args = std::move(args);
  platform::GtkShell shell(std::move(config));

  ManagedServices services;
  platform::ShellWindowEvents window_events(shell);
  bindings::EventEmitter events(window_events, services);
  runtime::Runtime runtime;
  ShellInsertionHost insertion_host(shell, events, services);
  std::unique_ptr<platform::AudioInput> audio_input =
      platform::linux_audio::make_pulse_audio_input();
  AppHooks hooks;
  AppHandle app{services, runtime, events, *audio_input, insertion_host, shell, hooks};

  shell.set_command_handler(bindings::command_handler(app));
  // The arguments and working directory of the later launch are not used.
  shell.set_second_instance_handler(
      [&app](std::vector<std::string>, std::string) { windows::show_hub(app); });

  platform::RunHooks run;
  run.setup = [&app, registry] { return setup_app(app, registry); };
  run.on_run_event = [&app](platform::RunEvent& event) { handle_run_event(app, event); };
  int status = shell.run(std::move(run));
  runtime.shutdown();
  return status;
}

}  // namespace corvane::lib
