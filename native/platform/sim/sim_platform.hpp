// The platform of a simulated run (the "--simulated" argument, end-to-end tests) and the value
// every test starts from: the simulated shell, audio devices (none), a meeting capture that
// delivers nothing, sounds, login item, permissions, opener, wake notice, language model, updater
// (no update until a test offers one), hot keys and function-key tap, the desktop with its main
// thread, background queue and spell checker (no application until a test adds one), and the
// meetings' recogniser (unbound until setup binds it), over one virtual clock that nothing in such
// a run moves on but the insertion's own waits. The application's timers keep real time.
//
// A test replaces what it drives and reaches a simulated facility by its type
// (`static_cast<SimShell&>(*platform.shell)`).
#pragma once

#include <memory>

#include "platform/https_client.hpp"
#include "platform/platform.hpp"
#include "platform/sim/sim_shell.hpp"

namespace corvane::platform::sim {

struct SimPlatformOptions {
  SimShellOptions shell;
  // The downloads' client; none unless given (a simulated run downloads from the network).
  std::shared_ptr<HttpsClient> https;
  // One application in front of the desktop, "Simulated Notes", with an empty text field that
  // receives the dictations: what a simulated run shows.
  bool text_field_in_front = false;
};

// Every member shares the lifetime of the whole set, so any one of them may be kept alone.
Platform make_platform(SimPlatformOptions options = {});

}  // namespace corvane::platform::sim
