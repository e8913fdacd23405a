#include "platform/linux/x11_desktop.hpp"

#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>

#include "base/mutex.hpp"
#include "platform/linux/accessibility_request.hpp"
#include "platform/linux/atspi_accessibility.hpp"
#include "platform/linux/paste_chord.hpp"
#include "platform/linux/x11_clipboard.hpp"
#include "platform/linux/x11_session.hpp"

namespace corvane::platform {
namespace {

// The state letter of a process (/proc/PID/stat: R, S, T, Z...); nothing when it does not exist.
std::optional<char> process_state(std::int32_t pid) {
  if (pid <= 0) return std::nullopt;
  if (kill(pid, 0) != 0 && errno != EPERM) return std::nullopt;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return '?';
  return line[close + 2];
}

// A process that exists and is no zombie.
bool process_runs(std::int32_t pid) {
  auto state = process_state(pid);
  return state && *state != 'Z';
}

// A process stopped by a signal or a debugger: it takes input only once it runs again.
bool process_stopped(std::int32_t pid) {
  auto state = process_state(pid);
  return state && (*state == 'T' || *state == 't');
}

// The chord the application in front takes as paste, chosen when the keystroke is made; Shift+
// Insert pastes PRIMARY.
class X11Keystroke final : public Keystroke {
 public:
  X11Keystroke(X11Session& session, std::uint16_t key_code, ElementRole role)
      : session_(session), key_code_(key_code) {
    auto active = session_.active_toplevel();
    chord_ = paste_chord_for(role, active ? active->instance : std::nullopt,
                             active ? active->app_class : std::nullopt);
  }
  bool pastes_primary() const override { return chord_ == PasteChord::shift_insert; }
  bool post_to(std::int32_t pid) override {
    // A stopped application would take the keys when it runs again: a paste long after the
    // insertion gave up, on top of the one the user makes from the text left for them.
    if (process_stopped(pid)) return false;
    return session_.post_paste_chord(chord_, key_code_, pid);
  }

 private:
  X11Session& session_;
  std::uint16_t key_code_;
  PasteChord chord_;
};

class X11Desktop final : public Desktop {
 public:
  X11Desktop(std::shared_ptr<MainThread> main, std::unique_ptr<X11Session> session)
      : accessibility_request_(AccessibilityRequest::make()),
        main_(std::move(main)),
        session_(std::move(session)),
        clipboard_(main_, *session_),
        accessibility_(main_) {}
  ~X11Desktop() override { session_->set_layout_changed(nullptr); }

  std::optional<RunningApplication> frontmost_application() override {
    auto active = session_->active_toplevel();
    if (!active) return std::nullopt;
    RunningApplication app;
    app.pid = active->pid;
    app.window = active->window;
    app.name = active->app_class ? active->app_class : active->title;
    app.bundle_id = active->instance;
    return app;
  }
  bool application_is_running(std::int32_t pid) override { return process_runs(pid); }
  AccessStatus enable_accessibility(std::int32_t pid) override {
    return accessibility_.application_present(pid);
  }
  AccessResult<std::shared_ptr<AccessibleElement>> focused_element(
      std::int32_t pid, std::chrono::milliseconds timeout) override {
    auto active = session_->active_window();
    if (!active || active->pid != pid) {
      // Not in front: AT-SPI may still know its focused element, but no X11 focus stands in.
      return accessibility_.focused_element(pid, 0, timeout);
    }
    return accessibility_.focused_element(pid, active->focus, timeout);
  }
  AccessResult<std::unique_ptr<ElementWatch>> watch_element(
      std::int32_t, const std::shared_ptr<AccessibleElement>& element,
      ElementWatchHandler handler) override {
    return accessibility_.watch(element, std::move(handler));
  }

  std::int64_t clipboard_change_count() override {
    return session_->change_count(Selection::clipboard);
  }
  ClipboardListing clipboard_listing() override { return clipboard_.listing(Selection::clipboard); }
  std::optional<std::vector<std::uint8_t>> clipboard_data(std::size_t item,
                                                          std::string_view type) override {
    if (item != 0) return std::nullopt;
    return clipboard_.data(Selection::clipboard, type);
  }
  bool replace_clipboard(const std::vector<ClipboardItem>& items) override {
    return clipboard_.replace(Selection::clipboard, items);
  }
  std::int64_t primary_change_count() override {
    return session_->change_count(Selection::primary);
  }
  ClipboardListing primary_listing() override { return clipboard_.listing(Selection::primary); }
  std::optional<std::vector<std::uint8_t>> primary_data(std::size_t item,
                                                        std::string_view type) override {
    if (item != 0) return std::nullopt;
    return clipboard_.data(Selection::primary, type);
  }
  bool replace_primary(const std::vector<ClipboardItem>& items) override {
    return clipboard_.replace(Selection::primary, items);
  }
  int image_frame_count(std::span<const std::uint8_t> data) override {
    return decoded_frame_count(data);
  }

  std::uint16_t default_paste_key_code() override { return session_->keysym_v_code(); }
  std::optional<Text16> key_characters_with_paste_modifier(std::uint16_t key_code) override {
    return session_->characters_with_control(key_code);
  }
  void set_keyboard_layout_handler(std::function<void()> handler) override {
    if (!handler) {
      session_->set_layout_changed(nullptr);
      return;
    }
    auto main = main_;
    session_->set_layout_changed([main, handler = std::move(handler)] { main->post(handler); });
  }
  std::unique_ptr<Keystroke> create_paste_keystroke(std::uint16_t key_code,
                                                    ElementRole role) override {
    if (key_code == 0) return nullptr;
    return std::make_unique<X11Keystroke>(*session_, key_code, role);
  }
  InputCounters input_counters() override { return session_->input_counters(); }
  std::uint64_t text_input_count() override { return session_->text_input_count(); }
  std::uint64_t clipboard_reads_by(std::int32_t pid) override {
    // The client of the application's window in front: a process that a sandbox shows under
    // another id still reads through the client that owns its window.
    unsigned long client = 0;
    if (auto active = session_->active_toplevel(); active && active->pid == pid) {
      if (auto owner = session_->window_client(active->window)) client = owner->client;
    }
    return clipboard_.reads_by(pid, client);
  }

 private:
  // Asks the applications for their accessibility trees for as long as insertion may need them.
  std::unique_ptr<AccessibilityRequest> accessibility_request_;
  std::shared_ptr<MainThread> main_;
  std::unique_ptr<X11Session> session_;
  X11Clipboard clipboard_;
  AtspiAccessibility accessibility_;
};

// The X11 desktop, connected at its first use on the main thread: the session's X error handler
// passes other connections' errors on to the toolkit's, which must be in place by then. Without
// a usable display it stays an empty desktop: no application, no clipboard, no input.
class FirstUseX11Desktop final : public Desktop {
 public:
  explicit FirstUseX11Desktop(std::shared_ptr<MainThread> main) : main_(std::move(main)) {}

  std::optional<RunningApplication> frontmost_application() override {
    Desktop* desktop = connected();
    return desktop ? desktop->frontmost_application() : std::nullopt;
  }
  bool application_is_running(std::int32_t pid) override { return process_runs(pid); }
  AccessStatus enable_accessibility(std::int32_t pid) override {
    Desktop* desktop = connected();
    return desktop ? desktop->enable_accessibility(pid) : AccessStatus::failure;
  }
  AccessResult<std::shared_ptr<AccessibleElement>> focused_element(
      std::int32_t pid, std::chrono::milliseconds timeout) override {
    Desktop* desktop = connected();
    if (!desktop) return unexpected(AccessStatus::failure);
    return desktop->focused_element(pid, timeout);
  }
  AccessResult<std::unique_ptr<ElementWatch>> watch_element(
      std::int32_t pid, const std::shared_ptr<AccessibleElement>& element,
      ElementWatchHandler handler) override {
    Desktop* desktop = connected();
    if (!desktop) return unexpected(AccessStatus::failure);
    return desktop->watch_element(pid, element, std::move(handler));
  }
  std::int64_t clipboard_change_count() override {
    Desktop* desktop = connected();
    return desktop ? desktop->clipboard_change_count() : 0;
  }
  ClipboardListing clipboard_listing() override {
    Desktop* desktop = connected();
    return desktop ? desktop->clipboard_listing() : ClipboardListing{};
  }
  std::optional<std::vector<std::uint8_t>> clipboard_data(std::size_t item,
                                                          std::string_view type) override {
    Desktop* desktop = connected();
    return desktop ? desktop->clipboard_data(item, type) : std::nullopt;
  }
  bool replace_clipboard(const std::vector<ClipboardItem>& items) override {
    Desktop* desktop = connected();
    return desktop && desktop->replace_clipboard(items);
  }
  int image_frame_count(std::span<const std::uint8_t> data) override {
    return decoded_frame_count(data);
  }
  std::uint16_t default_paste_key_code() override {
    Desktop* desktop = connected();
    return desktop ? desktop->default_paste_key_code() : 0;
  }
  std::optional<Text16> key_characters_with_paste_modifier(std::uint16_t key_code) override {
    Desktop* desktop = connected();
    return desktop ? desktop->key_characters_with_paste_modifier(key_code) : std::nullopt;
  }
  void set_keyboard_layout_handler(std::function<void()> handler) override {
    if (Desktop* desktop = connected()) desktop->set_keyboard_layout_handler(std::move(handler));
  }
  std::unique_ptr<Keystroke> create_paste_keystroke(std::uint16_t key_code,
                                                    ElementRole role) override {
    Desktop* desktop = connected();
    return desktop ? desktop->create_paste_keystroke(key_code, role) : nullptr;
  }
  InputCounters input_counters() override {
    Desktop* desktop = connected();
    return desktop ? desktop->input_counters() : InputCounters{};
  }
  std::uint64_t clipboard_reads_by(std::int32_t pid) override {
    Desktop* desktop = connected();
    return desktop ? desktop->clipboard_reads_by(pid) : 0;
  }
  std::int64_t primary_change_count() override {
    Desktop* desktop = connected();
    return desktop ? desktop->primary_change_count() : 0;
  }
  ClipboardListing primary_listing() override {
    Desktop* desktop = connected();
    return desktop ? desktop->primary_listing() : ClipboardListing{};
  }
  std::optional<std::vector<std::uint8_t>> primary_data(std::size_t item,
                                                        std::string_view type) override {
    Desktop* desktop = connected();
    return desktop ? desktop->primary_data(item, type) : std::nullopt;
  }
  bool replace_primary(const std::vector<ClipboardItem>& items) override {
    Desktop* desktop = connected();
    return desktop && desktop->replace_primary(items);
  }
  std::uint64_t text_input_count() override {
    Desktop* desktop = connected();
    return desktop ? desktop->text_input_count() : 0;
  }

 private:
  // The connected desktop, or null without a usable display; the first call connects (on the
  // main thread, which another thread waits for). The desktop lives as long as this object.
  Desktop* connected() {
    {
      MutexLock lock(mu_);
      if (tried_) return desktop_.get();
    }
    auto connect = [this] {
      MutexLock lock(mu_);
      if (tried_) return;
      tried_ = true;
      desktop_ = make_x11_desktop(main_);
      if (!desktop_) {
        std::fprintf(stderr, "[insertion] no usable X11 display: text cannot be inserted\n");
      }
    };
    if (main_->is_current()) {
      connect();
    } else {
      main_->run_and_wait(connect);
    }
    MutexLock lock(mu_);
    return desktop_.get();
  }

  const std::shared_ptr<MainThread> main_;
  Mutex mu_;
  bool tried_ GUARDED_BY(mu_) = false;
  std::unique_ptr<Desktop> desktop_ GUARDED_BY(mu_);
};

}  // namespace

std::shared_ptr<Desktop> make_x11_desktop_on_first_use(std::shared_ptr<MainThread> main) {
  return std::make_shared<FirstUseX11Desktop>(std::move(main));
}

std::unique_ptr<Desktop> make_x11_desktop(std::shared_ptr<MainThread> main) {
  auto session = X11Session::open();
  if (!session || !main) return nullptr;
  return std::make_unique<X11Desktop>(std::move(main), std::move(session));
}

}  // namespace corvane::platform
