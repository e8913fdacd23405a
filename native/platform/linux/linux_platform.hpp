// The platform of a run on this system: the GTK shell, PulseAudio input and sounds, the HTTPS
// client over libcurl (which the updater shares), the XDG autostart entry, the fixed permission
// answers, xdg-open, logind's wake notice, no on-device language model, the X11 hot keys and no
// function-key tap (X11 never delivers the function key), the X11 desktop with the shell's loop as
// its main thread, the timer queue and the enchant spell checker, and the meetings' recogniser,
// unbound until setup binds it to the application's speech engine. The hot keys and the desktop
// connect to the display at their first use, on the main thread once the toolkit is up.
#pragma once

#include "platform/linux/gtk_shell.hpp"
#include "platform/linux/in_place_updater.hpp"
#include "platform/platform.hpp"

namespace corvane::platform::linux {

// Makes every facility; the shell with `config`, the updater with `updater`, which the shell
// serves to the pages. Call on the thread that will run the shell.
Platform make_platform(GtkShellConfig config, InPlaceUpdaterOptions updater = {});

}  // namespace corvane::platform::linux
