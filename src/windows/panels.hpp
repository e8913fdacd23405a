// Floating panels: three of the application's windows (the scratchpad, the notetaker and the
// bar) float above other applications' windows, have no taskbar entry and never become the
// application's main window. A window is converted into a panel after the shell built it; the
// registry keeps the converted panels by window label so that the rest of the application finds
// them, and a panel can be released again (the bar is, once it is dressed and its view installed).
//
// Threads: conversion, release and every panel operation run on the main thread. Lookups may
// come from any thread; the registry's lock is held only for the map operation, never across a
// shell call, and callers carry operations on the result to the main thread.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "base/mutex.hpp"
#include "platform/web_windows.hpp"

namespace corvane::windows {

// The kinds of panel. Only the note panels can take the keyboard focus; the bar never does.
enum class PanelClass { bar, notetaker, scratchpad };
bool can_take_focus(PanelClass panel_class);

// One converted window; shared: the registry holds one reference and every lookup hands out
// another. Dropping the last reference leaves the window as it is.
class FloatingPanel {
 public:
  FloatingPanel(platform::WebWindows& windows, std::string label, PanelClass panel_class,
                void* native_object)
      : windows_(windows),
        label_(std::move(label)),
        panel_class_(panel_class),
        native_object_(native_object) {}
  FloatingPanel(const FloatingPanel&) = delete;
  FloatingPanel& operator=(const FloatingPanel&) = delete;

  const std::string& label() const { return label_; }
  PanelClass panel_class() const { return panel_class_; }
  // The toolkit's object of the window, for the native code that draws into it.
  void* native_object() const { return native_object_; }

  // Main thread; failures are not reported. Show brings the panel up without the focus; show
  // and make key also gives it the keyboard (a bar panel cannot take it and is only shown).
  void show();
  void hide();
  void show_and_make_key();
  void set_level(platform::WindowLevel level);

 private:
  platform::WebWindows& windows_;
  const std::string label_;
  const PanelClass panel_class_;
  void* const native_object_;
};

class PanelRegistry {
 public:
  PanelRegistry() = default;
  PanelRegistry(const PanelRegistry&) = delete;
  PanelRegistry& operator=(const PanelRegistry&) = delete;

  // Main thread. Converts the shell's window `label` into a panel of `panel_class` and keeps it
  // under its label, replacing an earlier entry. Fails with "Failed to get the native window: "
  // or "Failed to make a floating panel: " and the shell's text; the registry is unchanged then.
  expected<std::shared_ptr<FloatingPanel>, std::string> convert(platform::WebWindows& windows,
                                                                std::string_view label,
                                                                PanelClass panel_class);

  // The panel kept under `label`, or nullptr.
  std::shared_ptr<FloatingPanel> lookup(std::string_view label) const;

  // Main thread. Takes the panel out of the registry; the window keeps what it was given as a
  // panel. True when the panel was registered and the shell still has its window; false when it
  // was not registered (nothing changes then) or its window is gone.
  bool release(platform::WebWindows& windows, const FloatingPanel& panel);

 private:
  mutable Mutex mutex_;
  std::map<std::string, std::shared_ptr<FloatingPanel>, std::less<>> panels_ GUARDED_BY(mutex_);
};

}  // namespace corvane::windows
