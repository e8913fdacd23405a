// The platform of a run on this system: the GTK shell, PulseAudio input and sounds, the HTTPS
// client over libcurl (which the updater shares), the XDG autostart entry, the fixed permission
// answers, xdg-open, logind's wake notice, no on-device language model, the X11 hot keys and no
// function-key tap (X11 never delivers the function key). The desktop insertion's
// facilities (desktop, main thread, background queue, spell checker) and the meetings' recogniser
// are not set here: the recogniser adapts the application's speech engine, which the application
// sets once it exists.
#pragma once

#include "platform/linux/gtk_shell.hpp"
#include "platform/linux/in_place_updater.hpp"
#include "platform/platform.hpp"

namespace corvane::platform::linux {

// Makes every facility; the shell with `config`, the updater with `updater`, which the shell
// serves to the pages. Call on the thread that will run the shell.
Platform make_platform(GtkShellConfig config, InPlaceUpdaterOptions updater = {});

}  // namespace corvane::platform::linux
