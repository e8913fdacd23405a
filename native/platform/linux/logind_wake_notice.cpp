/*
 * Watches a message bus for the login manager's sleep signal on a thread of its own and hands the
 * signal's argument to a handler. start() builds a Loop, lets the new thread connect and
 * subscribe, and waits for the outcome before it keeps the Loop. From then on both bus callbacks
 * run on that thread and share the Loop's owner, which one updates and the other compares with a
 * signal's sender. stop() ends the thread before the Loop is freed. The wake notice is a filter
 * over the same signal.
 */
#include "platform/linux/logind_wake_notice.hpp"

#include <gio/gio.h>

#include <future>
#include <utility>

#include "base/threads.hpp"

namespace corvane::platform {
namespace {

constexpr const char* kLoginName = "org.freedesktop.login1";
constexpr const char* kLoginPath = "/org/freedesktop/login1";
constexpr const char* kLoginInterface = "org.freedesktop.login1.Manager";
constexpr const char* kBusName = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";

}  // namespace

// Everything the notice's thread owns; touched only on that thread while it runs, and freed
// after it has ended.
struct LogindSleepSignal::Loop {
  LogindSleepSignal::Handler handler;
  // The bus callbacks are dispatched from this private context, so they run on the notice's thread
  // and not in the toolkit's default context.
  GMainContext* context = nullptr;
  GMainLoop* main_loop = nullptr;
  GDBusConnection* connection = nullptr;
  // Subscription ids. GDBus never hands out 0, so 0 means not subscribed and the destructor skips
  // it.
  guint owner_watch = 0;
  guint sleep_watch = 0;
  // The unique bus name of the login manager now; empty while nobody owns its name.
  std::string owner;

  // Also frees a Loop whose connect() failed half way, hence the null checks. The subscriptions
  // carry a bare `this`, so they are dropped before the connection goes.
  ~Loop() {
    if (connection) {
      if (owner_watch) g_dbus_connection_signal_unsubscribe(connection, owner_watch);
      if (sleep_watch) g_dbus_connection_signal_unsubscribe(connection, sleep_watch);
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
    if (main_loop) g_main_loop_unref(main_loop);
    if (context) g_main_context_unref(context);
  }

  // An owner that goes away arrives as an empty new_owner, which silences on_prepare_for_sleep
  // until the next owner appears. On a restart of the login manager the name may pass from ":1.5"
  // to "" and then to ":1.90".
  static void on_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar*, GVariant* parameters, gpointer data) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
    const gchar* name = nullptr;
    const gchar* old_owner = nullptr;
    const gchar* new_owner = nullptr;
    // "&s" borrows the strings from `parameters`; the assignment to `owner` makes the copy that
    // outlives the callback.
    g_variant_get(parameters, "(&s&s&s)", &name, &old_owner, &new_owner);
    if (g_strcmp0(name, kLoginName) == 0) static_cast<Loop*>(data)->owner = new_owner;
  }

  static void on_prepare_for_sleep(GDBusConnection*, const gchar* sender, const gchar*,
                                   const gchar*, const gchar*, GVariant* parameters,
                                   gpointer data) {
    auto* loop = static_cast<Loop*>(data);
    // The bus stamps a signal with its sender's unique name, such as ":1.5", not the well-known
    // one, so the comparison needs the owner that was looked up.
    if (loop->owner.empty() || g_strcmp0(sender, loop->owner.c_str()) != 0) return;
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
    gboolean going_to_sleep = TRUE;
    g_variant_get(parameters, "(b)", &going_to_sleep);
    if (loop->handler) loop->handler(going_to_sleep != FALSE);
  }

  // The owner of the login manager's name now; empty when it has none.
  std::string look_up_owner() {
    // Blocks for at most 5000 ms, and start() waits with it. A failure gives an empty owner, which
    // connect() accepts: the owner-change subscription fills it in once the login manager takes
    // its name.
    GVariant* reply = g_dbus_connection_call_sync(
        connection, kBusName, kBusPath, kBusName, "GetNameOwner", g_variant_new("(s)", kLoginName),
        G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!reply) return {};
    const gchar* unique = nullptr;
    g_variant_get(reply, "(&s)", &unique);
    std::string result = unique ? unique : "";
    g_variant_unref(reply);
    return result;
  }

  // On the notice's thread, with `context` pushed: connects and subscribes.
  bool connect(const std::string& bus_address) {
    std::string address = bus_address;
    if (address.empty()) {
      gchar* system = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
      if (!system) return false;
      address = system;
      g_free(system);
    }
    // The message-bus flag makes GDBus introduce itself to the bus with a Hello call, without
    // which the bus would route no signals here.
    connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!connection) return false;
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    // Follow the owner first, then look it up, so no change between the two is missed.
    owner_watch = g_dbus_connection_signal_subscribe(
        connection, kBusName, kBusName, "NameOwnerChanged", kBusPath, kLoginName,
        G_DBUS_SIGNAL_FLAGS_NONE, &Loop::on_owner_changed, this, nullptr);
    // An owner change that arrives during this blocking call waits in the context until the loop
    // runs and then overwrites the result, so the newest owner wins.
    owner = look_up_owner();
    sleep_watch = g_dbus_connection_signal_subscribe(
        connection, kLoginName, kLoginInterface, "PrepareForSleep", kLoginPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &Loop::on_prepare_for_sleep, this, nullptr);
    return true;
  }
};

LogindSleepSignal::LogindSleepSignal(std::string bus_address)
    : bus_address_(std::move(bus_address)) {}

LogindSleepSignal::~LogindSleepSignal() { stop(); }

bool LogindSleepSignal::start(Handler handler) {
  MutexLock lock(mu_);
  if (loop_) return false;
  auto loop = std::make_shared<Loop>();
  loop->handler = std::move(handler);
  loop->context = g_main_context_new();
  loop->main_loop = g_main_loop_new(loop->context, FALSE);
  std::promise<bool> connected;
  auto connected_future = connected.get_future();
  thread_ = threads::start_named_thread(
      "corvane-wake", [loop, address = bus_address_, connected = std::move(connected)]() mutable {
        // GDBus delivers a subscription's signals to the context that is the thread's default when
        // subscribing, so the push must come before connect().
        g_main_context_push_thread_default(loop->context);
        bool ok = loop->connect(address);
        // Releases start(). Signals that arrive before the loop runs stay queued in the context.
        connected.set_value(ok);
        if (ok) g_main_loop_run(loop->main_loop);
        g_main_context_pop_thread_default(loop->context);
      });
  // After a failure the thread ends without running the loop, and loop_ stays null, so start() can
  // be tried again.
  if (!connected_future.get()) {
    thread_.join();
    return false;
  }
  loop_ = std::move(loop);
  return true;
}

void LogindSleepSignal::stop() {
  MutexLock lock(mu_);
  if (!loop_) return;
  // Quit from inside the loop: a quit before the loop started running would be lost.
  GSource* quit = g_idle_source_new();
  g_source_set_callback(
      quit,
      [](gpointer main_loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(main_loop));
        return G_SOURCE_REMOVE;
      },
      loop_->main_loop, nullptr);
  g_source_attach(quit, loop_->context);
  // The context keeps its own reference to the source until it has been dispatched.
  g_source_unref(quit);
  // mu_ stays held during the join, so a concurrent start() waits until the old thread is gone.
  thread_.join();
  // The connection is closed here, after the thread has ended, so no callback can run.
  loop_.reset();
}

bool LogindWakeNotice::start(Handler on_wake) {
  // One suspend gives true and then false, so on_wake runs once, for the second. An empty on_wake
  // is accepted and never called.
  return signal_.start([on_wake = std::move(on_wake)](bool going_to_sleep) {
    if (!going_to_sleep && on_wake) on_wake();
  });
}

}  // namespace corvane::platform
