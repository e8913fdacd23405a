// The questions behind the Linux answers to the privacy permissions. Linux has no per-application
// grant for any of the three, so each reads whether the facility is usable at all:
// - an input device: the PulseAudio server lists at least one source that is not the monitor of
//   a sink (no server, or only monitors, is no microphone);
// - accessibility: the session's accessibility bus reports itself enabled (org.a11y.Status
//   IsEnabled on org.a11y.Bus); the bus is asked, never started;
// - keyboard events: the session is X11 (session_check.hpp): global key grabs need X11.
// Each question has a short time limit (every wait, the connection's included), shows nothing
// and starts nothing (no sound server autospawn, no bus activation). The bus is asked over a
// connection the caller keeps, so that a question asked every few seconds costs one call. Safe
// to call from any thread.
#pragma once

#include <chrono>

#include "platform/linux/dbus_bus.hpp"

namespace corvane::platform {

bool pulse_lists_input_source(std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));
bool accessibility_bus_enabled(KeptBusConnection& session,
                               std::chrono::milliseconds timeout = std::chrono::milliseconds(500));

}  // namespace corvane::platform
