// The platform of a simulated run (the "--simulated" argument, end-to-end tests): the simulated
// shell, audio devices (none), a meeting capture that delivers nothing, sounds, login item,
// permissions, opener, wake notice, language model, updater (no update until a test offers one),
// hot keys and function-key tap, over one virtual clock that nothing in such a run moves on. As on
// Linux, the desktop insertion's facilities and the meetings' recogniser are not set here.
#pragma once

#include "platform/platform.hpp"
#include "platform/sim/sim_shell.hpp"

namespace corvane::platform::sim {

// Every member shares the lifetime of the whole set, so any one of them may be kept alone.
Platform make_platform(SimShellOptions options = {});

}  // namespace corvane::platform::sim
