// The questions behind the Linux answers to the privacy permissions. Linux has no per-application
// grant for any of the three, so each reads whether the facility is usable at all:
// - an input device: the PulseAudio server lists at least one source that is not the monitor of
//   a sink (no server, or only monitors, is no microphone);
// - accessibility: the session's accessibility bus reports itself enabled (org.a11y.Status
//   IsEnabled on org.a11y.Bus); the bus is asked, never started;
// - keyboard events: the session is X11 (session_check.hpp): global key grabs need X11.
// Each question has a short time limit, shows nothing and starts nothing (no sound server
// autospawn, no bus activation). Safe to call from any thread.
#pragma once

#include <chrono>

namespace corvane::platform {

bool pulse_lists_input_source(std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));
bool accessibility_bus_enabled(std::chrono::milliseconds timeout = std::chrono::milliseconds(500));

}  // namespace corvane::platform
