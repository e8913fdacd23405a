// The native bar installed as setup installs it (its view in a simulated bar window, the UI
// action thread running, BarState managed), for the tests that watch what the bar shows or send
// what the bar sends. The bar must be removed before the services and the shell end.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "app_context/app_handle.hpp"
#include "bar/bar_panel.hpp"
#include "bar/bar_view.hpp"
#include "native_bar/actions.hpp"
#include "platform/sim/sim_bar_window.hpp"
#include "platform/sim/sim_main_thread.hpp"
#include "platform/sim/sim_shell.hpp"

namespace corvane::native_bar::testing {

struct InstalledBar {
  // On the shell's main thread, which must be running.
  void install(app_context::AppHandle& app, platform::sim::SimShell& shell) {
    ASSERT_TRUE(shell.on_main([&] {
      main_thread = std::make_unique<platform::sim::SimMainThread>(clock);
      panel = std::make_shared<ZQVellothBarPanel>(ZQVellothBarPanel{window, *main_thread, clock});
      auto installed = install_native_bar(app, panel.get(), panel);
      ASSERT_TRUE(installed) << installed.error();
      controller = (*installed)->controller;
      app.services.manage(std::move(*installed));
    }));
  }
  // Lets every service go (the bar's state among them), then frees the view on the main thread.
  void remove(app_context::AppHandle& app, platform::sim::SimShell& shell) {
    app.services.release_all();
    (void)shell.settle();
    if (controller) (void)shell.on_main([&] { bar::delete_controller(controller); });
    controller = nullptr;
  }
  // The view; use it on the main thread only.
  bar::BarView& view() { return *bar::controller_view(controller); }
  // What `read_view` answers of the view, read on the main thread: every update of the view runs
  // there, and other threads (a key thread's bar sync) post them at any time, settled or not.
  template <class Read>
  auto read(platform::sim::SimShell& shell, Read read_view) {
    decltype(read_view(std::declval<bar::BarView&>())) value{};
    EXPECT_TRUE(shell.on_main([&] { value = read_view(view()); })) << "the main thread did not run";
    return value;
  }

  VirtualClock clock;
  std::unique_ptr<platform::sim::SimMainThread> main_thread;
  platform::sim::SimBarWindow window{{600, 44, 40, 10}, {0, 0, 1280, 800}, 30};
  std::shared_ptr<ZQVellothBarPanel> panel;
  ZQVellothBarController* controller = nullptr;
};

}  // namespace corvane::native_bar::testing
