#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/linux/accessibility_request.hpp"
#include "platform/linux/permission_probes.hpp"

namespace corvane::platform {
namespace {

// The session bus address from the environment only. GLib would fall back to starting a bus
// through dbus-launch, which a permission reading must never do.
std::string session_bus_address() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
    return address;
  }
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime_dir || runtime_dir[0] != '/') return {};
  std::string path = std::string(runtime_dir) + "/bus";
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return {};
  gchar* escaped = g_dbus_address_escape_value(path.c_str());
  std::string address = std::string("unix:path=") + escaped;
  g_free(escaped);
  return address;
}

// A private connection to the session bus, or nullptr when there is none.
GDBusConnection* session_connection() {
  std::string address = session_bus_address();
  if (address.empty()) return nullptr;
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_clear_error(&error);
  return connection;
}

void close_connection(GDBusConnection* connection) {
  g_dbus_connection_close_sync(connection, nullptr, nullptr);
  g_object_unref(connection);
}

}  // namespace

std::optional<bool> accessibility_status(const char* property, std::chrono::milliseconds timeout) {
  GDBusConnection* connection = session_connection();
  if (!connection) return std::nullopt;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.a11y.Status", property), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<gint>(timeout.count()), nullptr, &error);
  std::optional<bool> enabled;
  if (reply) {
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
      enabled = g_variant_get_boolean(value) != 0;
    }
    if (value) g_variant_unref(value);
    g_variant_unref(reply);
  }
  g_clear_error(&error);
  close_connection(connection);
  return enabled;
}

bool set_accessibility_status(const char* property, bool enabled,
                              std::chrono::milliseconds timeout) {
  GDBusConnection* connection = session_connection();
  if (!connection) return false;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
      g_variant_new("(ssv)", "org.a11y.Status", property, g_variant_new_boolean(enabled)), nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<gint>(timeout.count()), nullptr, &error);
  const bool set = reply != nullptr;
  if (reply) g_variant_unref(reply);
  g_clear_error(&error);
  close_connection(connection);
  return set;
}

bool accessibility_bus_enabled(std::chrono::milliseconds timeout) {
  return accessibility_status("IsEnabled", timeout).value_or(false);
}

}  // namespace corvane::platform
