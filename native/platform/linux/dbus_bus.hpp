// Connections to a D-Bus message bus that never wait without a limit: GLib's own connection
// calls wait for the bus's answer to the handshake for as long as it takes, and a bus or a
// listener on its socket that accepts and never answers would hold the caller for ever.
//
// `KeptBusConnection` keeps one connection for many questions, so that a question asked every
// few seconds costs one call and not a connection's handshake each time. GDBus connections may
// be used from any thread; so may everything here. Not copyable.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <string>

#include "base/mutex.hpp"

namespace corvane::platform {

// A private connection to the message bus at `address`, authenticated and registered on the bus
// within `timeout`, or nullptr (the attempt is cancelled when the time is up). A new reference.
GDBusConnection* connect_bus_within(const std::string& address, std::chrono::milliseconds timeout);

// The session bus address from the environment only: GLib would fall back to starting a bus
// through dbus-launch, which must never happen here. Empty when there is none.
std::string session_bus_address();

class KeptBusConnection {
 public:
  // `address` is asked at each connection attempt; an empty answer means no bus.
  explicit KeptBusConnection(std::function<std::string()> address);
  ~KeptBusConnection();
  KeptBusConnection(const KeptBusConnection&) = delete;
  KeptBusConnection& operator=(const KeptBusConnection&) = delete;

  // A new reference to the kept connection, made now (within `timeout`) when there is none or
  // the bus closed it; nullptr when the bus cannot be reached. A failed attempt is not repeated
  // for a second, so that a missing bus costs nothing to callers that ask often.
  GDBusConnection* get(std::chrono::milliseconds timeout);

 private:
  const std::function<std::string()> address_;
  Mutex mu_;
  GDBusConnection* connection_ GUARDED_BY(mu_) = nullptr;
  std::chrono::steady_clock::time_point retry_after_ GUARDED_BY(mu_){};
};

}  // namespace corvane::platform
