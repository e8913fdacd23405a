// A running application for command tests: the simulated shell and desktop, managed services, a
// small runtime and the application handle, with a call helper that plays the shell's part.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "../support/fake_insertion_host.hpp"
#include "../support/sim_world.hpp"
#include "../support/temp_dir.hpp"
#include "app_context/app_handle.hpp"
#include "events/emitter.hpp"
#include "events/registry.hpp"
#include "lib/command_table.hpp"
#include "platform/login_item.hpp"
#include "platform/sim/recording_window_events.hpp"
#include "platform/sim/sim_audio_input.hpp"
#include "platform/sim/sim_login_item.hpp"
#include "platform/sim/sim_shell.hpp"
#include "platform/sim/sim_system_permissions.hpp"
#include "platform/system_permissions.hpp"
#include "store/migrations.hpp"
#include "store/repository.hpp"

namespace corvane::platform::sim {
// Comparing and printing the simulated page's answers in these tests.
inline bool operator==(const SimAnswer& a, const SimAnswer& b) {
  return a.ok == b.ok && a.json == b.json;
}
inline void PrintTo(const SimAnswer& a, std::ostream* out) {
  *out << (a.ok ? "resolved " : "rejected ") << a.json;
}
}  // namespace corvane::platform::sim

namespace corvane::bindings::testing {

using platform::sim::SimAnswer;
using platform::sim::SimCall;

// A reply handle whose answer lands in `call`, as a page would see it.
inline platform::ReplyHandle reply_into(const std::shared_ptr<SimCall>& call) {
  return std::make_shared<platform::Reply>([call](bool ok, std::string json) {
    call->deliver(SimAnswer{ok, std::move(json)});
  });
}
using namespace std::chrono_literals;

class BindingsWorld : public ::testing::Test {
 protected:
  BindingsWorld() {
    services.manage(std::make_shared<events::EventRegistry>(events::app_event_registry()));
  }
  ~BindingsWorld() override { runtime.shutdown(); }

  // Registers a freshly migrated database as the "repository" service.
  void add_repository() {
    dir = std::filesystem::canonical(temp.path());
    auto repo = store::Repository::open(dir / "zarqo-velloth.sqlite3", dir);
    ASSERT_TRUE(repo.has_value()) << repo.error().debug();
    auto shared = std::make_shared<store::Repository>(std::move(*repo));
    auto migrated =
        shared->with_connection([](store::Connection& c) { return store::apply_migrations(c); });
    ASSERT_TRUE(migrated.has_value()) << migrated.error().debug();
    services.manage(shared);
  }

  // Hands one call to the handler only (no not-found answer), without waiting for the answer.
  struct Started {
    bool taken = false;
    std::shared_ptr<SimCall> call;
  };
  Started start(std::string command, std::string arguments = "{}",
                std::optional<std::string> window = "hub") {
    auto call = std::make_shared<SimCall>();
    const bool taken = invoke_handler(app, Invocation{std::move(window), std::move(command),
                                                      std::move(arguments), reply_into(call)});
    return Started{taken, call};
  }

  // One call, answered (waits for an asynchronous answer).
  SimAnswer call(std::string command, std::string arguments = "{}",
                 std::optional<std::string> window = "hub") {
    auto call = std::make_shared<SimCall>();
    handle_call(app, Invocation{std::move(window), std::move(command), std::move(arguments),
                                reply_into(call)});
    auto answer = call->wait(30s);
    EXPECT_TRUE(answer.has_value()) << "no answer";
    return answer.value_or(SimAnswer{});
  }

  static SimAnswer ok(std::string json) { return {true, std::move(json)}; }
  static SimAnswer error(std::string json) { return {false, std::move(json)}; }

  // The run's platform is the world's: the simulated one, installed for the native layer too.
  corvane::testing::SimWorld world;
  corvane::testing::FakeInsertionHost host{world.clock};
  platform::sim::SimAudioInput& audio = world.audio;
  std::shared_ptr<platform::SimLoginItem> login_item = world.sim.login_item;
  std::shared_ptr<platform::SimSystemPermissions> permissions = world.sim.permissions;
  platform::sim::RecordingWindowEvents shell;
  corvane::testing::TempDir temp;
  std::filesystem::path dir;
  app_context::ManagedServices services;
  events::EventEmitter events{shell, services};
  runtime::Runtime runtime{{.name_prefix = "test", .workers = 2, .blocking_threads = 2}};
  platform::sim::SimShell& app_shell = world.shell;
  app_context::AppHooks hooks;
  platform::Platform& app_platform = world.platform;
  app_context::AppHandle app{services, runtime, events, host, hooks, app_platform};
};

}  // namespace corvane::bindings::testing
