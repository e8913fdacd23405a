#include "platform/linux/atspi_accessibility.hpp"

#include <atspi/atspi.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include "platform/utf16.hpp"

namespace corvane::platform {
namespace {

constexpr int kMaxDepth = 64;
constexpr int kMaxVisited = 4000;

// With the main thread's loop: connect once, and bound every call to `timeout` without the 15 s
// grace libatspi gives applications it saw recently.
void prepare_calls(std::chrono::milliseconds timeout) {
  static bool initialised = false;
  if (!initialised) {
    atspi_init();
    initialised = true;
  }
  atspi_set_timeout(static_cast<gint>(timeout.count()), 0);
}

AccessStatus status_of(GError* error) {
  if (!error) return AccessStatus::success;
  std::string message = error->message ? error->message : "";
  g_error_free(error);
  if (message.find("timeout") != std::string::npos ||
      message.find("Timeout") != std::string::npos ||
      message.find("NoReply") != std::string::npos) {
    return AccessStatus::timed_out;
  }
  if (message.find("UnknownMethod") != std::string::npos ||
      message.find("not implemented") != std::string::npos) {
    return AccessStatus::not_implemented;
  }
  return AccessStatus::failure;
}

bool same_object(AtspiAccessible* a, AtspiAccessible* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  AtspiObject* oa = ATSPI_OBJECT(a);
  AtspiObject* ob = ATSPI_OBJECT(b);
  if (!oa->app || !ob->app || !oa->path || !ob->path || !oa->app->bus_name || !ob->app->bus_name) {
    return false;
  }
  return std::strcmp(oa->path, ob->path) == 0 &&
         std::strcmp(oa->app->bus_name, ob->app->bus_name) == 0;
}

bool has_state(AtspiAccessible* accessible, AtspiStateType state) {
  AtspiStateSet* states = atspi_accessible_get_state_set(accessible);
  if (!states) return false;
  bool contained = atspi_state_set_contains(states, state);
  g_object_unref(states);
  return contained;
}

// With the main thread: the number of code points of `accessible`'s text.
AccessResult<gint> code_points_now(AtspiAccessible* accessible) {
  AtspiText* text = atspi_accessible_get_text_iface(accessible);
  if (!text) return unexpected(AccessStatus::unsupported);
  GError* error = nullptr;
  gint count = atspi_text_get_character_count(text, &error);
  g_object_unref(text);
  if (error) return unexpected(status_of(error));
  return count;
}

// With the main thread: the text of code points [start, end) of `accessible`.
AccessResult<Text16> text_between(AtspiAccessible* accessible, gint start, gint end) {
  AtspiText* text = atspi_accessible_get_text_iface(accessible);
  if (!text) return unexpected(AccessStatus::unsupported);
  GError* error = nullptr;
  gchar* value = atspi_text_get_text(text, start, end, &error);
  g_object_unref(text);
  if (error) {
    g_free(value);
    return unexpected(status_of(error));
  }
  std::string utf8 = value ? value : "";
  g_free(value);
  auto converted = utf16_from_utf8(repaired_utf8(utf8));
  if (!converted) return unexpected(AccessStatus::wrong_type);
  return *converted;
}

// With the main thread: the whole text of `accessible`, in one call (an end of -1 is the text's
// end).
AccessResult<Text16> text_now(AtspiAccessible* accessible) {
  return text_between(accessible, 0, -1);
}

// With the main thread: the selection (or the caret) in code points.
AccessResult<std::pair<gint, gint>> selection_now(AtspiAccessible* accessible) {
  AtspiText* text = atspi_accessible_get_text_iface(accessible);
  if (!text) return unexpected(AccessStatus::unsupported);
  GError* error = nullptr;
  std::pair<gint, gint> range{0, 0};
  gint selections = atspi_text_get_n_selections(text, &error);
  if (!error && selections > 0) {
    AtspiRange* selected = atspi_text_get_selection(text, 0, &error);
    if (selected) {
      range = {std::min(selected->start_offset, selected->end_offset),
               std::max(selected->start_offset, selected->end_offset)};
      g_free(selected);
    }
  } else if (!error) {
    gint caret = atspi_text_get_caret_offset(text, &error);
    range = {caret, caret};
  }
  g_object_unref(text);
  if (error) return unexpected(status_of(error));
  return range;
}

class AtspiElement final : public AccessibleElement {
 public:
  AtspiElement(std::shared_ptr<MainThread> main, AtspiAccessible* accessible,
               std::chrono::milliseconds timeout)
      : main_(std::move(main)), accessible_(accessible), timeout_(timeout) {}
  ~AtspiElement() override {
    AtspiAccessible* accessible = accessible_;
    main_->post([accessible] { g_object_unref(accessible); });
  }

  AtspiAccessible* accessible() const { return accessible_; }

  bool same_element(const AccessibleElement& other) const override {
    auto* element = dynamic_cast<const AtspiElement*>(&other);
    if (!element) return false;
    // The names compared never change after the object is made.
    return same_object(accessible_, element->accessible_);
  }
  void set_messaging_timeout(std::chrono::milliseconds timeout) override { timeout_ = timeout; }

  AccessResult<ElementRole> role() override {
    return call<ElementRole>([&]() -> AccessResult<ElementRole> {
      GError* error = nullptr;
      AtspiRole role = atspi_accessible_get_role(accessible_, &error);
      if (error) return unexpected(status_of(error));
      if (role == ATSPI_ROLE_PASSWORD_TEXT) return ElementRole::secure_text_field;
      if (role == ATSPI_ROLE_DOCUMENT_WEB) return ElementRole::web_area;
      if (role == ATSPI_ROLE_TERMINAL) return ElementRole::terminal;
      return ElementRole::other;
    });
  }
  AccessResult<Text16> value() override {
    return call<Text16>([&] { return text_now(accessible_); });
  }
  AccessResult<std::int64_t> character_count() override {
    return call<std::int64_t>([&]() -> AccessResult<std::int64_t> {
      auto text = text_now(accessible_);
      if (!text) return unexpected(text.error());
      return static_cast<std::int64_t>(text->size());
    });
  }
  AccessResult<Text16> string_for_range(TextRange range) override {
    return call<Text16>([&]() -> AccessResult<Text16> {
      auto text = text_now(accessible_);
      if (!text) return unexpected(text.error());
      auto size = static_cast<std::int64_t>(text->size());
      if (range.location < 0 || range.length < 0 || range.location > size ||
          range.length > size - range.location) {
        return unexpected(AccessStatus::failure);
      }
      return text->substr(static_cast<std::size_t>(range.location),
                          static_cast<std::size_t>(range.length));
    });
  }
  AccessResult<std::int64_t> code_point_count() override {
    return call<std::int64_t>([&]() -> AccessResult<std::int64_t> {
      auto count = code_points_now(accessible_);
      if (!count) return unexpected(count.error());
      return *count;
    });
  }
  AccessResult<Text16> string_for_code_points(CodePointRange range) override {
    return call<Text16>([&]() -> AccessResult<Text16> {
      if (range.location < 0 || range.length < 0) return unexpected(AccessStatus::failure);
      // A range past the end reads short: one call instead of a count first.
      auto text = text_between(accessible_, static_cast<gint>(range.location),
                               static_cast<gint>(range.location + range.length));
      if (!text) return text;
      if (code_points_in(*text, static_cast<std::int64_t>(text->size())) != range.length) {
        return unexpected(AccessStatus::failure);
      }
      return text;
    });
  }
  AccessResult<CodePointRange> selected_code_points() override {
    return call<CodePointRange>([&]() -> AccessResult<CodePointRange> {
      auto selection = selection_now(accessible_);
      if (!selection) return unexpected(selection.error());
      return CodePointRange{selection->first, selection->second - selection->first};
    });
  }
  AccessResult<TextRange> selected_text_range() override {
    return call<TextRange>([&]() -> AccessResult<TextRange> {
      auto text = text_now(accessible_);
      if (!text) return unexpected(text.error());
      auto selection = selection_now(accessible_);
      if (!selection) return unexpected(selection.error());
      std::int64_t start = units_of_code_points(*text, selection->first);
      std::int64_t end = units_of_code_points(*text, selection->second);
      return TextRange{start, end - start};
    });
  }
  AccessResult<Text16> selected_text() override {
    return call<Text16>([&]() -> AccessResult<Text16> {
      auto text = text_now(accessible_);
      if (!text) return unexpected(text.error());
      auto selection = selection_now(accessible_);
      if (!selection) return unexpected(selection.error());
      auto start = static_cast<std::size_t>(units_of_code_points(*text, selection->first));
      auto end = static_cast<std::size_t>(units_of_code_points(*text, selection->second));
      return text->substr(start, end - start);
    });
  }
  AccessResult<Text16> placeholder() override {
    return call<Text16>([&]() -> AccessResult<Text16> {
      GError* error = nullptr;
      GHashTable* attributes = atspi_accessible_get_attributes(accessible_, &error);
      if (error) return unexpected(status_of(error));
      if (!attributes) return unexpected(AccessStatus::no_value);
      auto* hint = static_cast<const char*>(g_hash_table_lookup(attributes, "placeholder-text"));
      std::optional<Text16> text;
      if (hint) text = utf16_from_utf8(repaired_utf8(hint));
      g_hash_table_unref(attributes);
      if (!text) return unexpected(AccessStatus::no_value);
      return *text;
    });
  }
  AccessResult<bool> selected_text_settable() override {
    return call<bool>([&]() -> AccessResult<bool> {
      AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(accessible_);
      if (!editable) return false;
      g_object_unref(editable);
      return has_state(accessible_, ATSPI_STATE_EDITABLE);
    });
  }
  AccessStatus set_selected_text(const Text16& replacement) override {
    AccessStatus status = AccessStatus::failure;
    main_->run_and_wait([&] {
      prepare_calls(timeout_);
      AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(accessible_);
      if (!editable) {
        status = AccessStatus::unsupported;
        return;
      }
      auto selection = selection_now(accessible_);
      if (!selection) {
        g_object_unref(editable);
        status = selection.error();
        return;
      }
      std::string utf8 = utf8_from_utf16(replacement);
      GError* error = nullptr;
      if (selection->second > selection->first) {
        atspi_editable_text_delete_text(editable, selection->first, selection->second, &error);
      }
      if (!error) {
        // GTK takes the length in bytes, as gtk_editable_insert_text does.
        atspi_editable_text_insert_text(editable, selection->first, utf8.c_str(),
                                        static_cast<gint>(utf8.size()), &error);
      }
      if (!error) {
        AtspiText* text = atspi_accessible_get_text_iface(accessible_);
        if (text) {
          auto inserted = static_cast<gint>(
              code_points_in(replacement, static_cast<std::int64_t>(replacement.size())));
          atspi_text_set_caret_offset(text, selection->first + inserted, nullptr);
          g_object_unref(text);
        }
      }
      g_object_unref(editable);
      status = status_of(error);
    });
    return status;
  }
  AccessResult<std::shared_ptr<AccessibleElement>> parent() override {
    return call<std::shared_ptr<AccessibleElement>>(
        [&]() -> AccessResult<std::shared_ptr<AccessibleElement>> {
          GError* error = nullptr;
          AtspiAccessible* parent = atspi_accessible_get_parent(accessible_, &error);
          if (error) {
            if (parent) g_object_unref(parent);
            return unexpected(status_of(error));
          }
          if (!parent) return unexpected(AccessStatus::no_value);
          return std::shared_ptr<AccessibleElement>(
              std::make_shared<AtspiElement>(main_, parent, timeout_));
        });
  }

 private:
  template <class T, class F>
  AccessResult<T> call(F&& work) {
    AccessResult<T> result = unexpected(AccessStatus::failure);
    main_->run_and_wait([&] {
      prepare_calls(timeout_);
      result = work();
    });
    return result;
  }

  std::shared_ptr<MainThread> main_;
  AtspiAccessible* accessible_;  // owned reference, dropped on the main thread
  std::chrono::milliseconds timeout_;
};

// The X11 focus window of an application that shows nothing on the accessibility bus: it can
// receive a paste, but nothing of it can be read.
class WindowElement final : public AccessibleElement {
 public:
  WindowElement(std::int32_t pid, unsigned long window) : pid_(pid), window_(window) {}
  bool same_element(const AccessibleElement& other) const override {
    auto* element = dynamic_cast<const WindowElement*>(&other);
    return element && element->pid_ == pid_ && element->window_ == window_;
  }
  void set_messaging_timeout(std::chrono::milliseconds) override {}
  AccessResult<ElementRole> role() override { return ElementRole::window; }
  AccessResult<Text16> value() override { return unexpected(AccessStatus::unsupported); }
  AccessResult<std::int64_t> character_count() override {
    return unexpected(AccessStatus::unsupported);
  }
  AccessResult<Text16> string_for_range(TextRange) override {
    return unexpected(AccessStatus::unsupported);
  }
  AccessResult<TextRange> selected_text_range() override {
    return unexpected(AccessStatus::unsupported);
  }
  AccessResult<Text16> selected_text() override { return unexpected(AccessStatus::unsupported); }
  AccessResult<Text16> placeholder() override { return unexpected(AccessStatus::unsupported); }
  AccessResult<bool> selected_text_settable() override { return false; }
  AccessStatus set_selected_text(const Text16&) override { return AccessStatus::unsupported; }
  AccessResult<std::shared_ptr<AccessibleElement>> parent() override {
    return unexpected(AccessStatus::unsupported);
  }

 private:
  std::int32_t pid_;
  unsigned long window_;
};

// With the main thread: the application of `pid` on the bus (a new reference), or nullptr. Our
// own process is never asked: its main thread is the one waiting here.
AtspiAccessible* application_of(std::int32_t pid, AccessStatus& status) {
  status = AccessStatus::success;
  if (pid <= 0 || pid == static_cast<std::int32_t>(getpid())) return nullptr;
  AtspiAccessible* desktop = atspi_get_desktop(0);
  if (!desktop) return nullptr;
  GError* error = nullptr;
  gint count = atspi_accessible_get_child_count(desktop, &error);
  if (error) {
    status = status_of(error);
    g_object_unref(desktop);
    return nullptr;
  }
  AtspiAccessible* found = nullptr;
  for (gint i = 0; i < count && !found; ++i) {
    AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
    if (!app) continue;
    GError* pid_error = nullptr;
    guint app_pid = atspi_accessible_get_process_id(app, &pid_error);
    if (pid_error) g_error_free(pid_error);
    if (!pid_error && static_cast<std::int32_t>(app_pid) == pid) {
      found = app;
    } else {
      g_object_unref(app);
    }
  }
  g_object_unref(desktop);
  return found;
}

// With the main thread: asks `accessible` for its object attributes, as a screen reader does when
// it reads more than a name or a role. Chromium (and every Electron application) keeps its tree
// empty until an assistive technology reads such a property: on a window it then builds the
// browser's own tree, on a page's document the page's tree, which arrives a moment later.
void ask_for_tree(AtspiAccessible* accessible) {
  GHashTable* attributes = atspi_accessible_get_attributes(accessible, nullptr);
  if (attributes) g_hash_table_unref(attributes);
}

// With the main thread: the focused descendant of `node` (a new reference), or nullptr. Stops at
// the first failing call (an application that does not answer is not walked further). A page's
// document on the way is asked for its tree.
AtspiAccessible* focused_below(AtspiAccessible* node, int depth, int& visited,
                               AccessStatus& status) {
  if (depth > kMaxDepth || ++visited > kMaxVisited) return nullptr;
  GError* error = nullptr;
  gint count = atspi_accessible_get_child_count(node, &error);
  if (error) {
    status = status_of(error);
    return nullptr;
  }
  for (gint i = 0; i < count && status == AccessStatus::success; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, &error);
    if (error) {
      status = status_of(error);
      return nullptr;
    }
    if (!child) continue;
    AtspiStateSet* states = atspi_accessible_get_state_set(child);
    bool focused = states && atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
    bool showing = states && atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
    bool many = states && atspi_state_set_contains(states, ATSPI_STATE_MANAGES_DESCENDANTS);
    if (states) g_object_unref(states);
    if (atspi_accessible_get_role(child, nullptr) == ATSPI_ROLE_DOCUMENT_WEB) ask_for_tree(child);
    if (focused) return child;
    // Hidden subtrees cannot hold the focus; huge managed ones (tables) expose it on themselves.
    if (showing && !many) {
      if (AtspiAccessible* found = focused_below(child, depth + 1, visited, status)) {
        g_object_unref(child);
        return found;
      }
    }
    g_object_unref(child);
  }
  return nullptr;
}

// What a watch's listener is called with. libatspi never calls a listener's destroy notify (its
// listeners have no finalizer, and the notify of the callback they share is disabled), so the
// state, with the handler and what the handler holds, is freed here once the listener is gone.
struct WatchState {
  WatchState(AtspiAccessible* watched, ElementWatchHandler on_change)
      : element(ATSPI_ACCESSIBLE(g_object_ref(watched))), handler(std::move(on_change)) {}
  ~WatchState() {
    if (listener) g_object_unref(listener);
    g_object_unref(element);
  }
  WatchState(const WatchState&) = delete;
  WatchState& operator=(const WatchState&) = delete;

  AtspiAccessible* const element;
  ElementWatchHandler handler;
  AtspiEventListener* listener = nullptr;
  bool ended = false;
};

class AtspiWatch final : public ElementWatch {
 public:
  explicit AtspiWatch(std::unique_ptr<WatchState> state) : state_(state.release()) {}
  ~AtspiWatch() override {
    state_->ended = true;
    // The listener may be the one being dispatched right now: it goes once the loop is idle.
    g_idle_add(
        [](gpointer data) -> gboolean {
          std::unique_ptr<WatchState> state(static_cast<WatchState*>(data));
          atspi_event_listener_deregister(state->listener, "object:text-changed", nullptr);
          atspi_event_listener_deregister(state->listener, "object:state-changed:defunct", nullptr);
          return G_SOURCE_REMOVE;
        },
        state_);
  }

 private:
  WatchState* state_;  // freed by the idle callback that ends the listener
};

void on_event(AtspiEvent* event, void* data) {
  auto* state = static_cast<WatchState*>(data);
  bool mine = !state->ended && same_object(event->source, state->element);
  std::string type = event->type ? event->type : "";
  bool destroyed = type.rfind("object:state-changed:defunct", 0) == 0 && event->detail1 != 0;
  bool changed = type.rfind("object:text-changed", 0) == 0;
  g_boxed_free(ATSPI_TYPE_EVENT, event);
  if (!mine) return;
  // A handler may end the watch; it runs on a copy.
  if (changed && state->handler.value_changed) {
    auto handler = state->handler.value_changed;
    handler();
  } else if (destroyed && state->handler.destroyed) {
    auto handler = state->handler.destroyed;
    handler();
  }
}

}  // namespace

AtspiAccessibility::AtspiAccessibility(std::shared_ptr<MainThread> main) : main_(std::move(main)) {}

AtspiAccessibility::~AtspiAccessibility() {
  for (AtspiAccessible** kept : {&last_focused_, &last_application_}) {
    if (AtspiAccessible* last = std::exchange(*kept, nullptr)) {
      main_->post([last] { g_object_unref(last); });
    }
  }
}

AccessStatus AtspiAccessibility::application_present(std::int32_t pid) {
  constexpr auto kTimeout = std::chrono::milliseconds(150);
  AccessStatus status = AccessStatus::failure;
  bool page_pending = false;
  main_->run_and_wait([&] {
    prepare_calls(kTimeout);
    AtspiAccessible* app = application(pid, status);
    if (!app) {
      if (status == AccessStatus::success) status = AccessStatus::unsupported;
      return;
    }
    // Only Chromium (Electron's too) keeps its tree empty until asked: other toolkits' captures
    // pay nothing more.
    gchar* toolkit = atspi_accessible_get_toolkit_name(app, nullptr);
    const bool asks = toolkit && std::strcmp(toolkit, "Chromium") == 0;
    g_free(toolkit);
    if (!asks) {
      g_object_unref(app);
      return;
    }
    gint windows = atspi_accessible_get_child_count(app, nullptr);
    for (gint i = 0; i < windows; ++i) {
      if (AtspiAccessible* window = atspi_accessible_get_child_at_index(app, i, nullptr)) {
        ask_for_tree(window);
        g_object_unref(window);
      }
    }
    g_object_unref(app);
    page_pending = focus_in_empty_page(pid);
  });
  // A page asked for its tree only now still shows the focus on its empty document: its field
  // comes with the tree, within some tens of milliseconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (page_pending && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    main_->run_and_wait([&] {
      prepare_calls(kTimeout);
      page_pending = focus_in_empty_page(pid);
    });
  }
  return status;
}

bool AtspiAccessibility::focus_in_empty_page(std::int32_t pid) {
  AccessStatus status = AccessStatus::success;
  AtspiAccessible* focused = focused_of(pid, status);
  if (!focused) return false;
  const bool empty = atspi_accessible_get_role(focused, nullptr) == ATSPI_ROLE_DOCUMENT_WEB &&
                     atspi_accessible_get_child_count(focused, nullptr) == 0;
  g_object_unref(focused);
  return empty;
}

AccessResult<std::shared_ptr<AccessibleElement>> AtspiAccessibility::focused_element(
    std::int32_t pid, unsigned long x_focus, std::chrono::milliseconds timeout) {
  AccessResult<std::shared_ptr<AccessibleElement>> result = unexpected(AccessStatus::failure);
  main_->run_and_wait([&] {
    prepare_calls(timeout);
    AccessStatus status = AccessStatus::success;
    AtspiAccessible* focused = focused_of(pid, status);
    if (status != AccessStatus::success) {
      if (focused) g_object_unref(focused);
      result = unexpected(status);
    } else if (focused) {
      result = std::shared_ptr<AccessibleElement>(
          std::make_shared<AtspiElement>(main_, focused, timeout));
    } else {
      result = std::shared_ptr<AccessibleElement>(std::make_shared<WindowElement>(pid, x_focus));
    }
  });
  return result;
}

AtspiAccessible* AtspiAccessibility::application(std::int32_t pid, AccessStatus& status) {
  status = AccessStatus::success;
  // One question to the bus for the application found last time, instead of one for each
  // application on it.
  if (last_application_ && last_application_pid_ == pid) {
    GError* error = nullptr;
    guint app_pid = atspi_accessible_get_process_id(last_application_, &error);
    if (error) g_error_free(error);
    if (!error && static_cast<std::int32_t>(app_pid) == pid) {
      return ATSPI_ACCESSIBLE(g_object_ref(last_application_));
    }
  }
  if (last_application_) g_object_unref(std::exchange(last_application_, nullptr));
  AtspiAccessible* found = application_of(pid, status);
  if (found) {
    last_application_ = ATSPI_ACCESSIBLE(g_object_ref(found));
    last_application_pid_ = pid;
  }
  return found;
}

AtspiAccessible* AtspiAccessibility::focused_of(std::int32_t pid, AccessStatus& status) {
  // The element found last time, while it still holds the focus: one call instead of a walk of
  // the whole tree, which an insertion asks for before every step.
  if (last_focused_pid_ == pid && last_focused_) {
    // Both states from one question to the application.
    AtspiStateSet* states = atspi_accessible_get_state_set(last_focused_);
    const bool holds = states && atspi_state_set_contains(states, ATSPI_STATE_FOCUSED) &&
                       !atspi_state_set_contains(states, ATSPI_STATE_DEFUNCT);
    if (states) g_object_unref(states);
    if (holds) return ATSPI_ACCESSIBLE(g_object_ref(last_focused_));
  }
  AtspiAccessible* focused = nullptr;
  AtspiAccessible* app = application(pid, status);
  if (app) {
    int visited = 0;
    focused = focused_below(app, 0, visited, status);
    g_object_unref(app);
  }
  if (last_focused_) g_object_unref(last_focused_);
  last_focused_ = nullptr;
  // A page's document may keep its focus while a field inside it takes the focus: it is never
  // kept, so that the field is looked for again.
  if (focused && status == AccessStatus::success &&
      atspi_accessible_get_role(focused, nullptr) != ATSPI_ROLE_DOCUMENT_WEB) {
    last_focused_ = ATSPI_ACCESSIBLE(g_object_ref(focused));
    last_focused_pid_ = pid;
  }
  return focused;
}

AccessResult<std::unique_ptr<ElementWatch>> AtspiAccessibility::watch(
    const std::shared_ptr<AccessibleElement>& element, ElementWatchHandler handler) {
  auto* atspi = dynamic_cast<AtspiElement*>(element.get());
  if (!atspi) return unexpected(AccessStatus::unsupported);
  auto state = std::make_unique<WatchState>(atspi->accessible(), std::move(handler));
  state->listener = atspi_event_listener_new(on_event, state.get(), nullptr);
  GError* error = nullptr;
  if (!atspi_event_listener_register(state->listener, "object:text-changed", &error)) {
    return unexpected(error ? status_of(error) : AccessStatus::failure);
  }
  // Destruction is reported when the toolkit marks the element defunct.
  atspi_event_listener_register(state->listener, "object:state-changed:defunct", nullptr);
  return std::unique_ptr<ElementWatch>(std::make_unique<AtspiWatch>(std::move(state)));
}

}  // namespace corvane::platform
