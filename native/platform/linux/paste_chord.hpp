// Which keys paste into an X11 application. Ordinary text fields paste the CLIPBOARD with
// Ctrl and the key of "v"; terminals take Ctrl+V as a character of their own and paste with
// Ctrl+Shift+V (the VTE family, konsole and most newer ones) or with Shift+Insert (xterm and its
// relatives, which paste the PRIMARY selection). Shift+Insert is also what a window that shows no
// field on the accessibility bus is given: nearly every X11 toolkit pastes with it, from the
// CLIPBOARD or from PRIMARY, so the selection is made to hold the text as well.
#pragma once

#include <optional>
#include <string>

#include "platform/desktop.hpp"

namespace corvane::platform {

enum class PasteChord {
  control_v,        // Ctrl + the key of "v" in the current layout
  control_shift_v,  // Ctrl+Shift + the key of "v"
  shift_insert,     // Shift+Insert; the application may paste PRIMARY
};

// The chord for a field of `role` in the application whose WM_CLASS is `instance`, `app_class`
// (either unknown). The names decide only for a terminal's screen or a window without a field:
// a text field pastes with Ctrl+V wherever it is.
PasteChord paste_chord_for(ElementRole role, const std::optional<std::string>& instance,
                           const std::optional<std::string>& app_class);

}  // namespace corvane::platform
