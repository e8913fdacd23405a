// The colour scheme of the application's windows: their toolkit parts and the pages they show.
// "system" follows the desktop's scheme, also when it changes later; light and dark force theirs.
//
// apply() takes effect in every window, those made later included, and returns at once (the
// change is carried to the main thread). Safe to call from any thread. Not copyable.
#pragma once

namespace corvane::platform {

enum class ColorSchemeChoice { system, light, dark };

class ColorScheme {
 public:
  ColorScheme() = default;
  ColorScheme(const ColorScheme&) = delete;
  ColorScheme& operator=(const ColorScheme&) = delete;
  virtual ~ColorScheme();

  virtual void apply(ColorSchemeChoice choice) = 0;
};

}  // namespace corvane::platform
