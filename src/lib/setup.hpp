// The setup hook that the shell runs once on the main thread when its loop is ready: it prepares
// the private data directory and the database, builds the long-lived services and makes them
// managed, creates the hub window, starts preparing the speech engine in the background and
// installs the application menu and the tray. When it answers success the application runs; an
// error's text is shown by the shell after "Failed to setup app: " and the run ends.
//
// The steps run strictly in order, each fatal step stopping the rest; what earlier steps made
// stays (directories, the database, deleted recordings). A shortcut that cannot be registered is
// not fatal: the run starts without it, one line on standard error says why, and the pages show
// the taken combination (get_function_key_tap_status) until another is registered. A platform
// without the hot keys or the function-key tap stops the start before anything is made.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app_context/app_handle.hpp"
#include "base/expected.hpp"
#include "events/registry.hpp"
#include "model_store/model_store.hpp"
#include "zarqo/bar.h"

namespace corvane::lib {

struct SetupOptions {
  // Where the model store downloads from and how (tests point it at a fetcher of their own).
  model_store::ModelStoreOptions model_store;
  // Makes the floating bar's panel over the shell's "bar" window once the windows exist (the GTK
  // window in a normal run); when absent (tests, the simulated run) no native bar is installed
  // and the bar's page window stands in for it. A null panel fails the start.
  std::function<std::shared_ptr<ZQVellothBarPanel>(const platform::Platform& platform)>
      make_bar_panel;
};

expected<void, std::string> setup_app(app_context::AppHandle& app,
                                      std::shared_ptr<events::EventRegistry> registry,
                                      SetupOptions options = {});

}  // namespace corvane::lib
