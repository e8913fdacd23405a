// The logind wake notice against a private message bus of its own: a client that owns
// "org.freedesktop.login1" plays the login manager; another client tries to pass for it.
#include "platform/linux/logind_wake_notice.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <string>
#include <thread>
#include <vector>

#include "base/mutex.hpp"

namespace corvane::platform {
namespace {

using namespace std::chrono_literals;

GDBusConnection* connect_to(const std::string& address) {
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

bool own_name(GDBusConnection* connection, const char* name) {
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", name, 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!reply) return false;
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  g_variant_unref(reply);
  return result == 1;  // primary owner
}

// Emits a PrepareForSleep signal and waits until the bus has routed it: a call to the bus after
// the signal returns only once the bus has dealt with everything sent before it.
void emit(GDBusConnection* connection, GVariant* parameters, const char* destination = nullptr) {
  ASSERT_TRUE(g_dbus_connection_emit_signal(connection, destination, "/org/freedesktop/login1",
                                            "org.freedesktop.login1.Manager", "PrepareForSleep",
                                            parameters, nullptr));
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
      nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  ASSERT_NE(reply, nullptr);
  g_variant_unref(reply);
}

class LogindWakeNoticeTest : public ::testing::Test {
 protected:
  // The unique name of the one bus client that is neither of the test's own.
  std::string notice_name() {
    GVariant* reply = g_dbus_connection_call_sync(login_, "org.freedesktop.DBus",
                                                  "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                  "ListNames", nullptr, G_VARIANT_TYPE("(as)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    std::string found;
    if (!reply) return found;
    GVariantIter* names = nullptr;
    g_variant_get(reply, "(as)", &names);
    const gchar* name = nullptr;
    while (g_variant_iter_loop(names, "&s", &name)) {
      if (name[0] == ':' && g_strcmp0(name, g_dbus_connection_get_unique_name(login_)) != 0 &&
          g_strcmp0(name, g_dbus_connection_get_unique_name(impostor_)) != 0) {
        found = name;
      }
    }
    g_variant_iter_free(names);
    g_variant_unref(reply);
    return found;
  }

  void SetUp() override {
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
    address_ = g_test_dbus_get_bus_address(bus_);
    ASSERT_FALSE(address_.empty());
    login_ = connect_to(address_);
    impostor_ = connect_to(address_);
    ASSERT_NE(login_, nullptr);
    ASSERT_NE(impostor_, nullptr);
  }
  void TearDown() override {
    for (auto* c : {login_, impostor_}) {
      if (c) {
        g_dbus_connection_close_sync(c, nullptr, nullptr);
        g_object_unref(c);
      }
    }
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }

  WakeNotice::Handler counting() {
    return [this] {
      MutexLock lock(mu_);
      ++wakes_;
      cv_.notify_all();
    };
  }
  bool wait_for_wakes(int count) {
    MutexLock lock(mu_);
    return lock.wait_for(cv_, 10s, [&]() REQUIRES(mu_) { return wakes_ >= count; });
  }
  int wakes() {
    MutexLock lock(mu_);
    return wakes_;
  }

  GTestDBus* bus_ = nullptr;
  std::string address_;
  GDBusConnection* login_ = nullptr;
  GDBusConnection* impostor_ = nullptr;
  Mutex mu_;
  std::condition_variable cv_;
  int wakes_ GUARDED_BY(mu_) = 0;
};

TEST_F(LogindWakeNoticeTest, CountsOnlyWakesSentByTheLoginManager) {
  ASSERT_TRUE(own_name(login_, "org.freedesktop.login1"));
  LogindWakeNotice notice(address_);
  ASSERT_TRUE(notice.start(counting()));
  EXPECT_FALSE(notice.start(counting()));

  // Not the login manager: broadcast, and sent straight to the notice's connection (which the
  // bus delivers whatever the notice subscribed to).
  emit(impostor_, g_variant_new("(b)", FALSE));
  auto target = notice_name();
  ASSERT_FALSE(target.empty());
  emit(impostor_, g_variant_new("(b)", FALSE), target.c_str());
  emit(login_, g_variant_new("(b)", TRUE));     // going to sleep
  emit(login_, g_variant_new("(s)", "false"));  // wrong signature
  emit(login_, g_variant_new("(b)", FALSE));    // woken
  ASSERT_TRUE(wait_for_wakes(1));
  // Everything above was delivered in order before the wake, so nothing else counted.
  emit(login_, g_variant_new("(b)", FALSE));
  ASSERT_TRUE(wait_for_wakes(2));
  EXPECT_EQ(wakes(), 2);

  notice.stop();
  emit(login_, g_variant_new("(b)", FALSE));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(wakes(), 2);
  notice.stop();
}

TEST_F(LogindWakeNoticeTest, FollowsANewOwnerOfTheName) {
  LogindWakeNotice notice(address_);
  ASSERT_TRUE(notice.start(counting()));
  // Nobody owned the name at the start; once someone does, its wakes count.
  ASSERT_TRUE(own_name(login_, "org.freedesktop.login1"));
  emit(impostor_, g_variant_new("(b)", FALSE));
  // The owner change reaches the notice before the signal sent after it.
  emit(login_, g_variant_new("(b)", FALSE));
  ASSERT_TRUE(wait_for_wakes(1));
  EXPECT_EQ(wakes(), 1);
}

TEST_F(LogindWakeNoticeTest, TheSleepSignalReportsGoingToSleepAndWaking) {
  ASSERT_TRUE(own_name(login_, "org.freedesktop.login1"));
  LogindSleepSignal signal(address_);
  std::vector<bool> seen;
  ASSERT_TRUE(signal.start([&](bool going_to_sleep) {
    MutexLock lock(mu_);
    seen.push_back(going_to_sleep);
    cv_.notify_all();
  }));
  emit(impostor_, g_variant_new("(b)", TRUE));
  emit(login_, g_variant_new("(b)", TRUE));
  emit(login_, g_variant_new("(b)", FALSE));
  MutexLock lock(mu_);
  ASSERT_TRUE(lock.wait_for(cv_, 10s, [&] { return seen.size() >= 2; }));
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
  lock.unlock();
  signal.stop();
}

TEST_F(LogindWakeNoticeTest, NoBusMeansNoNotice) {
  LogindWakeNotice notice("unix:path=/nonexistent/corvane-test-bus");
  EXPECT_FALSE(notice.start(counting()));
  notice.stop();
}

}  // namespace
}  // namespace corvane::platform
