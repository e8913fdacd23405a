// The settings-write lock: serialises every read-modify-write of AppSettings (the settings
// update and the bar's language change), so that two of them never interleave and each works on
// freshly loaded settings.
//
// One per application, a managed service made at setup. It is the outermost lock of a settings
// change and is never taken on the main thread: the shortcut registrations made while it is held
// wait for the main thread. A holder that fails while holding it poisons it.
#pragma once

#include <variant>

#include "base/poisonable.hpp"

namespace corvane::settings {

struct SettingsWriteLock {
  Poisonable<std::monostate> lock;
};

}  // namespace corvane::settings
