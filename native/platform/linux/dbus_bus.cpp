/*
 * Opens message bus connections with a limit on the wait, finds the session bus address and keeps
 * one connection for repeated use. The kept connection asks its address function and connects on
 * demand, and replaces a connection that has closed. Its mutex guards both the connection and the
 * time of the next permitted attempt.
 */
#include "platform/linux/dbus_bus.hpp"

#include <sys/stat.h>

#include <cstdlib>

namespace corvane::platform {
namespace {

struct Attempt {
  GDBusConnection* connection = nullptr;
  bool done = false;
};

// A failure leaves the connection null, yet `done` is set either way, or the waiting loop would
// never end.
void on_connected(GObject*, GAsyncResult* result, gpointer data) {
  auto* attempt = static_cast<Attempt*>(data);
  attempt->connection = g_dbus_connection_new_for_address_finish(result, nullptr);
  attempt->done = true;
}

gboolean cancel_attempt(gpointer cancellable) {
  g_cancellable_cancel(static_cast<GCancellable*>(cancellable));
  return G_SOURCE_REMOVE;
}

}  // namespace

GDBusConnection* connect_bus_within(const std::string& address, std::chrono::milliseconds timeout) {
  if (address.empty()) return nullptr;
  // The handshake runs on GLib's own thread; its end is delivered to a context of our own, which
  // this thread turns until then. The time-out cancels the handshake, which then ends at once.
  GMainContext* context = g_main_context_new();
  // The asynchronous call reports to the context that is the thread's default when it starts, so
  // the push must come first.
  g_main_context_push_thread_default(context);
  GCancellable* cancellable = g_cancellable_new();
  Attempt attempt;
  g_dbus_connection_new_for_address(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancellable, on_connected, &attempt);
  GSource* timer = g_timeout_source_new(static_cast<guint>(timeout.count()));
  g_source_set_callback(timer, cancel_attempt, cancellable, nullptr);
  g_source_attach(timer, context);
  while (!attempt.done) g_main_context_iteration(context, TRUE);
  // Harmless if the timer has already fired; our own reference keeps the source valid until the
  // unref.
  g_source_destroy(timer);
  g_source_unref(timer);
  while (g_main_context_pending(context)) g_main_context_iteration(context, FALSE);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  g_object_unref(cancellable);
  if (attempt.connection) {
    // A bus that goes away must not end the program.
    g_dbus_connection_set_exit_on_close(attempt.connection, FALSE);
  }
  return attempt.connection;
}

std::string session_bus_address() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
    return address;
  }
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime_dir || runtime_dir[0] != '/') return {};
  std::string path = std::string(runtime_dir) + "/bus";
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return {};
  // The path may hold characters that a D-Bus address must escape.
  gchar* escaped = g_dbus_address_escape_value(path.c_str());
  std::string address = std::string("unix:path=") + escaped;
  g_free(escaped);
  return address;
}

KeptBusConnection::KeptBusConnection(std::function<std::string()> address)
    : address_(std::move(address)) {}

KeptBusConnection::~KeptBusConnection() {
  MutexLock lock(mu_);
  if (connection_) {
    // Closing asynchronously never waits on the bus.
    g_dbus_connection_close(connection_, nullptr, nullptr, nullptr);
    g_object_unref(connection_);
  }
}

GDBusConnection* KeptBusConnection::get(std::chrono::milliseconds timeout) {
  // Held while connecting, so simultaneous callers wait for one attempt instead of each making
  // their own.
  MutexLock lock(mu_);
  if (connection_ && g_dbus_connection_is_closed(connection_)) {
    g_object_unref(connection_);
    connection_ = nullptr;
  }
  if (!connection_) {
    const auto now = std::chrono::steady_clock::now();
    if (now < retry_after_) return nullptr;
    connection_ = connect_bus_within(address_(), timeout);
    if (!connection_) {
      // Counted from the attempt's start: one that took 0.4 s blocks new attempts for another 0.6
      // s.
      retry_after_ = now + std::chrono::seconds(1);
      return nullptr;
    }
  }
  // The caller must release this reference; the kept one stays with the object.
  return G_DBUS_CONNECTION(g_object_ref(connection_));
}

}  // namespace corvane::platform
