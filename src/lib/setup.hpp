// The setup hook that the shell runs once on the main thread when its loop is ready.
//
// For now it mounts the event registry and installs the application menu and the tray; the
// services, windows and threads of the full start-up join it as their modules arrive. An error's
// text is shown by the shell after "Failed to setup app: ".
#pragma once

#include <memory>
#include <string>

#include "base/expected.hpp"
#include "bindings/event_registry.hpp"
#include "lib/app_handle.hpp"

namespace corvane::lib {

expected<void, std::string> setup_app(AppHandle& app,
                                      std::shared_ptr<bindings::EventRegistry> registry);

}  // namespace corvane::lib
