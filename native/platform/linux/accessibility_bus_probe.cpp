/*
 * Reads and writes the boolean properties of the session's org.a11y.Status through blocking D-Bus
 * calls. Each helper takes a connection from the kept session, makes one Get or Set call, and
 * releases what it received. The read keeps "no answer" apart from false, and the last function
 * folds the two together for callers that need a plain yes or no.
 */
#include <gio/gio.h>

#include <optional>
#include <string>

#include "platform/linux/accessibility_request.hpp"
#include "platform/linux/dbus_bus.hpp"
#include "platform/linux/permission_probes.hpp"

namespace corvane::platform {

std::optional<bool> accessibility_status(KeptBusConnection& session, const char* property,
                                         std::chrono::milliseconds timeout) {
  // `timeout` applies here and again to the call, so the whole can take about twice as long.
  GDBusConnection* connection = session.get(timeout);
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
    // A property of another type leaves the answer empty, not false; g_variant_get_boolean may
    // only be given a boolean.
    if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
      enabled = g_variant_get_boolean(value) != 0;
    }
    if (value) g_variant_unref(value);
    g_variant_unref(reply);
  }
  g_clear_error(&error);
  g_object_unref(connection);
  return enabled;
}

bool set_accessibility_status(KeptBusConnection& session, const char* property, bool enabled,
                              std::chrono::milliseconds timeout) {
  GDBusConnection* connection = session.get(timeout);
  if (!connection) return false;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
      g_variant_new("(ssv)", "org.a11y.Status", property, g_variant_new_boolean(enabled)), nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<gint>(timeout.count()), nullptr, &error);
  // Any reply counts as success; the property is not read back.
  const bool set = reply != nullptr;
  if (reply) g_variant_unref(reply);
  g_clear_error(&error);
  g_object_unref(connection);
  return set;
}

bool accessibility_bus_enabled(KeptBusConnection& session, std::chrono::milliseconds timeout) {
  // An unreachable bus counts as disabled.
  return accessibility_status(session, "IsEnabled", timeout).value_or(false);
}

}  // namespace corvane::platform
