#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "../../support/temp_dir.hpp"
#include "platform/linux/permission_probes.hpp"

namespace corvane::platform {
namespace {

// Without any session bus (no address, no bus socket in the runtime directory) the probe answers
// at once, without starting a bus.
TEST(AccessibilityBusProbe, NoSessionBusIsNotEnabled) {
  corvane::testing::TempDir runtime;
  std::string saved_address =
      std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "";
  std::string saved_runtime = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  KeptBusConnection session(session_bus_address);
  EXPECT_FALSE(accessibility_bus_enabled(session));
  if (!saved_address.empty()) ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_address.c_str(), 1);
  if (!saved_runtime.empty()) {
    ::setenv("XDG_RUNTIME_DIR", saved_runtime.c_str(), 1);
  } else {
    ::unsetenv("XDG_RUNTIME_DIR");
  }
}

// A stand-in for the session's accessibility bus launcher: owns org.a11y.Bus and serves the
// org.a11y.Status IsEnabled property from its own thread and main loop.
class StandInBus {
 public:
  StandInBus() {
    thread_ = std::thread([this] { run(); });
    while (!ready_.load()) std::this_thread::yield();
  }
  ~StandInBus() {
    g_main_loop_quit(loop_);
    thread_.join();
  }
  void set_enabled(bool enabled) { enabled_.store(enabled); }
  bool ok() const { return ok_; }
  // The connections the property was read over.
  std::set<std::string> readers() {
    std::lock_guard lock(mu_);
    return readers_;
  }

 private:
  static GVariant* get_property(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                                const gchar* name, GError**, gpointer data) {
    if (g_strcmp0(name, "IsEnabled") != 0) return nullptr;
    auto* self = static_cast<StandInBus*>(data);
    {
      std::lock_guard lock(self->mu_);
      self->readers_.insert(sender ? sender : "");
    }
    return g_variant_new_boolean(self->enabled_.load());
  }

  void run() {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.a11y.Status'>"
        "<property name='IsEnabled' type='b' access='read'/></interface></node>",
        nullptr);
    static const GDBusInterfaceVTable vtable = {nullptr, &StandInBus::get_property, nullptr, {}};
    guint registered = 0;
    if (bus && node) {
      registered = g_dbus_connection_register_object(bus, "/org/a11y/bus", node->interfaces[0],
                                                     &vtable, this, nullptr, nullptr);
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", "org.a11y.Bus", 4u), G_VARIANT_TYPE("(u)"),
          G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      ok_ = registered != 0 && reply != nullptr;
      if (reply) g_variant_unref(reply);
    }
    ready_.store(true);
    g_main_loop_run(loop_);
    if (registered) g_dbus_connection_unregister_object(bus, registered);
    if (node) g_dbus_node_info_unref(node);
    if (bus) g_object_unref(bus);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  std::atomic<bool> ready_{false};
  std::atomic<bool> enabled_{false};
  bool ok_ = false;
  std::mutex mu_;
  std::set<std::string> readers_;
};

// Run under dbus-run-session (a CTest entry of its own): a fresh session bus.
TEST(AccessibilityBusProbe, ReadsTheBusLaunchersIsEnabled) {
  if (!std::getenv("CORVANE_EXPECT_SESSION_BUS")) GTEST_SKIP() << "needs a session bus of its own";
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
  KeptBusConnection session(session_bus_address);
  // Nobody owns org.a11y.Bus yet, and the probe must not have it started.
  EXPECT_FALSE(accessibility_bus_enabled(session));

  StandInBus stand_in;
  ASSERT_TRUE(stand_in.ok());
  EXPECT_FALSE(accessibility_bus_enabled(session));
  stand_in.set_enabled(true);
  EXPECT_TRUE(accessibility_bus_enabled(session));
  stand_in.set_enabled(false);
  EXPECT_FALSE(accessibility_bus_enabled(session));
  // Every reading came over the one connection kept, not over one handshake each.
  EXPECT_EQ(stand_in.readers().size(), 1u);
}

// A socket where a bus should be that takes the connection and never answers (a bus that hangs):
// the reading gives up within its limit instead of waiting for the handshake for ever.
TEST(AccessibilityBusProbe, ASilentBusIsNotEnabledAndHoldsNobody) {
  corvane::testing::TempDir dir;
  const std::string path = (dir.path() / "silent-bus").string();
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  // Connections wait in the backlog: connected, and never read from or answered.
  ASSERT_EQ(::listen(listener, 8), 0);
  std::string saved_address =
      std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);
  KeptBusConnection session(session_bus_address);
  auto reading = std::async(std::launch::async, [&] {
    return accessibility_bus_enabled(session, std::chrono::milliseconds(200));
  });
  const bool answered = reading.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  // Closing the socket ends a handshake still waiting, so that the reading's thread ends.
  ::close(listener);
  EXPECT_TRUE(answered) << "the reading still waited for the silent bus after 20 s";
  EXPECT_FALSE(reading.get());
  if (!saved_address.empty()) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_address.c_str(), 1);
  } else {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
}

}  // namespace
}  // namespace corvane::platform
