// Other applications' elements through AT-SPI: the focused element of a process, its role, text,
// selection and editing, and watches of its changes. The accessibility bus is spoken to directly
// (GDBus, a connection of our own), not through libatspi: libatspi shares one connection with the
// toolkit's own accessibility bridge in this process and is not thread-safe, so its calls would
// have to run on the main thread, and an application with a large tree, or one that is slow to
// answer, would freeze every window of ours. Here every call runs on the calling thread, bounded
// by the element's messaging time-out, and its error is checked.
//
// The focused element is found without walking the tree where the application lets it: the
// element found last time while it still holds the focus (asked first, without the registry's
// list of applications, as a dictation into the same field asks several times), else the one the
// application's focus events named (the session's bus carries them to every listener that asks
// for them), else the application's own search for its focused object (the Collection
// interface, which GTK's, Qt's and Chromium's bridges answer in their own process). Only an
// application without that search is walked, within a bound of elements and of time.
//
// AT-SPI counts text offsets in characters (code points); the desktop interface counts UTF-16
// units: every offset is converted against the element's current text. A text longer than
// `kTextReadLimit` code points is never read whole: its count is the code-point count (a lower
// bound of its UTF-16 length, which is all a caller that refuses such a text needs) and the reads
// that need it whole fail. A password field is the role "password text", the root of a web
// document the role "document web".
//
// An application that is not on the accessibility bus, or shows no focused element there, still
// has its X11 input focus: it is answered as an element without attributes of the role `window`,
// so that a paste into it can still be made (and never confirmed).
//
// Threads: every method may be called from any thread; watches are made and ended on the main
// thread, and their handlers run there. Not copyable.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/mutex.hpp"
#include "platform/desktop.hpp"
#include "platform/linux/dbus_bus.hpp"
#include "platform/main_thread.hpp"

namespace corvane::platform {

inline constexpr std::int64_t kTextReadLimit = 65536;

class AtspiAccessibility {
 public:
  explicit AtspiAccessibility(std::shared_ptr<MainThread> main);
  ~AtspiAccessibility();
  AtspiAccessibility(const AtspiAccessibility&) = delete;
  AtspiAccessibility& operator=(const AtspiAccessibility&) = delete;

  // Whether the application `pid` is on the accessibility bus. A Chromium application's windows
  // are asked for their trees as a screen reader asks, and a page that builds its tree only now
  // is waited for, up to half a second.
  AccessStatus application_present(std::int32_t pid);
  // The focused element of `pid`, or the element of its X11 focus window `x_focus` when AT-SPI
  // shows none.
  AccessResult<std::shared_ptr<AccessibleElement>> focused_element(
      std::int32_t pid, unsigned long x_focus, std::chrono::milliseconds timeout);
  // On the main thread.
  AccessResult<std::unique_ptr<ElementWatch>> watch(
      const std::shared_ptr<AccessibleElement>& element, ElementWatchHandler handler);

  // What the application's bridges send: the focus events, shared with the main thread's
  // subscription that fills it.
  struct FocusEvents;
  // An element on the bus: its application's unique bus name and its object path.
  struct ObjectRef {
    std::string bus;
    std::string path;
    bool operator==(const ObjectRef&) const = default;
  };

 private:
  // The connection to the accessibility bus (a new reference), made at the first use and
  // subscribed to the focus events then.
  GDBusConnection* connection();
  // The unique bus name of the application of `pid`, empty when it is not on the bus.
  AccessResult<std::string> application(GDBusConnection* bus, std::int32_t pid,
                                        std::chrono::milliseconds timeout) REQUIRES(lookup_mu_);
  // The focused element of `pid`, if it shows one; `x_focus` is the X11 input focus when the
  // application is in front, else 0. Serialised by lookup_mu_.
  AccessResult<std::optional<ObjectRef>> focused_of(GDBusConnection* bus, std::int32_t pid,
                                                    unsigned long x_focus,
                                                    std::chrono::milliseconds timeout)
      REQUIRES(lookup_mu_);
  // Keeps `found`, the focused element of the window of `x_focus`, as the one to ask first next
  // time, unless it is a page's document (then asked for its tree).
  AccessStatus keep_found(GDBusConnection* bus, const ObjectRef& found, unsigned long x_focus,
                          std::chrono::milliseconds timeout) REQUIRES(lookup_mu_);
  // Whether the focus of `pid` is on a page's document that has no content yet.
  bool focus_in_empty_page(GDBusConnection* bus, std::int32_t pid) EXCLUDES(lookup_mu_);

  std::shared_ptr<MainThread> main_;
  KeptBusConnection bus_;
  std::shared_ptr<FocusEvents> focus_events_;

  // What is known of an application seen on the bus, by its unique bus name (never given to
  // another connection, so neither its pid nor its toolkit changes): its pid, and once asked,
  // whether its toolkit keeps its tree empty until an assistive technology asks for it.
  struct KnownApplication {
    std::int32_t pid = 0;
    std::optional<bool> holds_tree_back;
  };
  // The application of the last focused element found when it is the application of `pid`.
  const KnownApplication* last_focused_application(std::int32_t pid) const REQUIRES(lookup_mu_);

  Mutex lookup_mu_;
  std::optional<ObjectRef> last_focused_ GUARDED_BY(lookup_mu_);
  // The X11 input focus when last_focused_ was found.
  unsigned long last_focused_window_ GUARDED_BY(lookup_mu_) = 0;
  std::map<std::string, KnownApplication> applications_ GUARDED_BY(lookup_mu_);

  Mutex subscribe_mu_;
  bool subscribed_ GUARDED_BY(subscribe_mu_) = false;
  // Connects at once, so that the focus events of the moments before the first dictation are
  // heard.
  std::jthread warm_up_;
};

}  // namespace corvane::platform
