#include "platform/linux/atspi_accessibility.hpp"

#include <atspi/atspi-constants.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/utf16.hpp"

namespace corvane::platform {

using ObjectRef = AtspiAccessibility::ObjectRef;

namespace {

constexpr int kMaxDepth = 64;
constexpr int kMaxVisited = 4000;
// A walk of an application without a search of its own stops here, whatever its size.
constexpr auto kWalkBudget = std::chrono::milliseconds(1000);
constexpr auto kConnectTimeout = std::chrono::milliseconds(500);
// The application's own search walks its whole tree in its process: longer than one read, and
// still bounded.
constexpr auto kSearchTimeout = std::chrono::milliseconds(1000);

constexpr const char* kRegistry = "org.a11y.atspi.Registry";
constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
constexpr const char* kNullPath = "/org/a11y/atspi/null";
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kText = "org.a11y.atspi.Text";
constexpr const char* kEditableText = "org.a11y.atspi.EditableText";
constexpr const char* kEventObject = "org.a11y.atspi.Event.Object";

struct VariantDeleter {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantDeleter>;

struct ConnectionDeleter {
  void operator()(GDBusConnection* c) const { g_object_unref(c); }
};
using Connection = std::shared_ptr<GDBusConnection>;

AccessStatus status_of(GError* error) {
  if (!error) return AccessStatus::failure;
  AccessStatus status = AccessStatus::failure;
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT)) {
    status = AccessStatus::timed_out;
  } else if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
             g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
             g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY) ||
             g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NOT_SUPPORTED)) {
    status = AccessStatus::not_implemented;
  } else if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT)) {
    // The answer is not of the type asked for.
    status = AccessStatus::wrong_type;
  }
  g_error_free(error);
  return status;
}

// One call to `ref`, answered within `timeout`; the reply must have the type `reply_type`.
AccessResult<Variant> call(GDBusConnection* bus, const ObjectRef& ref, const char* interface,
                           const char* method, GVariant* parameters, const char* reply_type,
                           std::chrono::milliseconds timeout) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, ref.bus.c_str(), ref.path.c_str(), interface, method, parameters,
      G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NO_AUTO_START,
      static_cast<gint>(std::max<std::int64_t>(1, timeout.count())), nullptr, &error);
  if (!reply) return unexpected(status_of(error));
  return Variant(reply);
}

// A property of `ref`, of the type `type`.
AccessResult<Variant> property(GDBusConnection* bus, const ObjectRef& ref, const char* interface,
                               const char* name, const char* type,
                               std::chrono::milliseconds timeout) {
  auto reply = call(bus, ref, "org.freedesktop.DBus.Properties", "Get",
                    g_variant_new("(ss)", interface, name), "(v)", timeout);
  if (!reply) return unexpected(reply.error());
  GVariant* value = nullptr;
  g_variant_get(reply->get(), "(v)", &value);
  Variant owned(value);
  if (!g_variant_is_of_type(value, G_VARIANT_TYPE(type))) {
    return unexpected(AccessStatus::wrong_type);
  }
  return owned;
}

AccessResult<gint32> int_property(GDBusConnection* bus, const ObjectRef& ref, const char* interface,
                                  const char* name, std::chrono::milliseconds timeout) {
  auto value = property(bus, ref, interface, name, "i", timeout);
  if (!value) return unexpected(value.error());
  return g_variant_get_int32(value->get());
}

ObjectRef ref_of(GVariant* so) {
  const gchar* bus = nullptr;
  const gchar* path = nullptr;
  g_variant_get(so, "(&s&o)", &bus, &path);
  return ObjectRef{bus ? bus : "", path ? path : ""};
}

bool is_null(const ObjectRef& ref) { return ref.bus.empty() || ref.path == kNullPath; }

std::vector<ObjectRef> refs_of(GVariant* reply) {
  std::vector<ObjectRef> refs;
  GVariant* list = g_variant_get_child_value(reply, 0);
  const gsize n = g_variant_n_children(list);
  refs.reserve(n);
  for (gsize i = 0; i < n; ++i) {
    GVariant* child = g_variant_get_child_value(list, i);
    refs.push_back(ref_of(child));
    g_variant_unref(child);
  }
  g_variant_unref(list);
  return refs;
}

// The element's states, as the two words of AT-SPI's state set.
struct States {
  std::uint64_t bits = 0;
  bool has(AtspiStateType state) const { return (bits >> state) & 1u; }
};

AccessResult<States> states_of(GDBusConnection* bus, const ObjectRef& ref,
                               std::chrono::milliseconds timeout) {
  auto reply = call(bus, ref, kAccessible, "GetState", nullptr, "(au)", timeout);
  if (!reply) return unexpected(reply.error());
  GVariant* words = g_variant_get_child_value(reply->get(), 0);
  States states;
  const gsize n = std::min<gsize>(2, g_variant_n_children(words));
  for (gsize i = 0; i < n; ++i) {
    guint32 word = 0;
    g_variant_get_child(words, i, "u", &word);
    states.bits |= static_cast<std::uint64_t>(word) << (32 * i);
  }
  g_variant_unref(words);
  return states;
}

AccessResult<guint32> role_of(GDBusConnection* bus, const ObjectRef& ref,
                              std::chrono::milliseconds timeout) {
  auto reply = call(bus, ref, kAccessible, "GetRole", nullptr, "(u)", timeout);
  if (!reply) return unexpected(reply.error());
  guint32 role = 0;
  g_variant_get(reply->get(), "(u)", &role);
  return role;
}

AccessResult<std::vector<ObjectRef>> children_of(GDBusConnection* bus, const ObjectRef& ref,
                                                 std::chrono::milliseconds timeout) {
  auto reply = call(bus, ref, kAccessible, "GetChildren", nullptr, "(a(so))", timeout);
  if (!reply) return unexpected(reply.error());
  return refs_of(reply->get());
}

// Asks `ref` for its object attributes, as a screen reader does when it reads more than a name
// or a role. Chromium (and every Electron application) keeps its tree empty until an assistive
// technology reads such a property: on a window it then builds the browser's own tree, on a
// page's document the page's tree, which arrives a moment later. The answer does not matter.
void ask_for_tree(GDBusConnection* bus, const ObjectRef& ref, std::chrono::milliseconds timeout) {
  (void)call(bus, ref, kAccessible, "GetAttributes", nullptr, "(a{ss})", timeout);
}

// The number of code points of the element's text.
AccessResult<std::int64_t> code_points_of(GDBusConnection* bus, const ObjectRef& ref,
                                          std::chrono::milliseconds timeout) {
  auto count = int_property(bus, ref, kText, "CharacterCount", timeout);
  if (!count) return unexpected(count.error());
  return *count;
}

// The text of code points [start, end) (an end of -1 is the text's end).
AccessResult<Text16> text_between(GDBusConnection* bus, const ObjectRef& ref, gint start, gint end,
                                  std::chrono::milliseconds timeout) {
  auto reply = call(bus, ref, kText, "GetText", g_variant_new("(ii)", start, end), "(s)", timeout);
  if (!reply) return unexpected(reply.error());
  const gchar* value = nullptr;
  g_variant_get(reply->get(), "(&s)", &value);
  auto converted = utf16_from_utf8(repaired_utf8(value ? value : ""));
  if (!converted) return unexpected(AccessStatus::wrong_type);
  return *converted;
}

// The whole text, read only when it is not longer than the read limit.
AccessResult<Text16> bounded_text(GDBusConnection* bus, const ObjectRef& ref,
                                  std::chrono::milliseconds timeout) {
  auto count = code_points_of(bus, ref, timeout);
  if (!count) return unexpected(count.error());
  if (*count > kTextReadLimit) return unexpected(AccessStatus::failure);
  return text_between(bus, ref, 0, -1, timeout);
}

// The selection (or the caret) in code points.
AccessResult<std::pair<gint, gint>> selection_of(GDBusConnection* bus, const ObjectRef& ref,
                                                 std::chrono::milliseconds timeout) {
  auto selections = call(bus, ref, kText, "GetNSelections", nullptr, "(i)", timeout);
  if (!selections) return unexpected(selections.error());
  gint n = 0;
  g_variant_get(selections->get(), "(i)", &n);
  if (n > 0) {
    auto selected = call(bus, ref, kText, "GetSelection", g_variant_new("(i)", 0), "(ii)", timeout);
    if (!selected) return unexpected(selected.error());
    gint start = 0;
    gint end = 0;
    g_variant_get(selected->get(), "(ii)", &start, &end);
    return std::pair<gint, gint>{std::min(start, end), std::max(start, end)};
  }
  auto caret = int_property(bus, ref, kText, "CaretOffset", timeout);
  if (!caret) return unexpected(caret.error());
  return std::pair<gint, gint>{*caret, *caret};
}

// Asks without waiting for the answer (the registry's, for a kind of event).
void register_event(GDBusConnection* bus, const char* event) {
  const gchar* none[] = {nullptr};
  g_dbus_connection_call(bus, kRegistry, "/org/a11y/atspi/registry", "org.a11y.atspi.Registry",
                         "RegisterEvent", g_variant_new("(s^ass)", event, none, ""), nullptr,
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr, nullptr);
}

std::string accessibility_bus_address() {
  if (const char* address = std::getenv("AT_SPI_BUS_ADDRESS"); address && *address) {
    return address;
  }
  // The address is the bus launcher's answer on the session bus; the launcher is asked, never
  // started.
  GDBusConnection* session = connect_bus_within(session_bus_address(), kConnectTimeout);
  if (!session) return {};
  GVariant* reply = g_dbus_connection_call_sync(
      session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
      G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
      static_cast<gint>(kConnectTimeout.count()), nullptr, nullptr);
  std::string address;
  if (reply) {
    const gchar* value = nullptr;
    g_variant_get(reply, "(&s)", &value);
    if (value) address = value;
    g_variant_unref(reply);
  }
  g_dbus_connection_close(session, nullptr, nullptr, nullptr);
  g_object_unref(session);
  return address;
}

class AtspiElement final : public AccessibleElement {
 public:
  AtspiElement(Connection bus, ObjectRef ref, std::chrono::milliseconds timeout)
      : bus_(std::move(bus)), ref_(std::move(ref)), timeout_ms_(timeout.count()) {}

  const ObjectRef& ref() const { return ref_; }
  GDBusConnection* bus() const { return bus_.get(); }

  bool same_element(const AccessibleElement& other) const override {
    auto* element = dynamic_cast<const AtspiElement*>(&other);
    return element && element->ref_ == ref_;
  }
  void set_messaging_timeout(std::chrono::milliseconds timeout) override {
    timeout_ms_ = timeout.count();
  }

  AccessResult<ElementRole> role() override {
    auto role = role_of(bus(), ref_, timeout());
    if (!role) return unexpected(role.error());
    if (*role == ATSPI_ROLE_PASSWORD_TEXT) return ElementRole::secure_text_field;
    if (*role == ATSPI_ROLE_DOCUMENT_WEB) return ElementRole::web_area;
    if (*role == ATSPI_ROLE_TERMINAL) return ElementRole::terminal;
    return ElementRole::other;
  }
  AccessResult<Text16> value() override { return bounded_text(bus(), ref_, timeout()); }
  AccessResult<std::int64_t> character_count() override {
    auto count = code_points_of(bus(), ref_, timeout());
    if (!count) return unexpected(count.error());
    // Past the limit the code points stand for the units: fewer, never more. No code points
    // are no units.
    if (*count > kTextReadLimit || *count == 0) return *count;
    auto text = text_between(bus(), ref_, 0, -1, timeout());
    if (!text) return unexpected(text.error());
    return static_cast<std::int64_t>(text->size());
  }
  AccessResult<Text16> string_for_range(TextRange range) override {
    auto text = bounded_text(bus(), ref_, timeout());
    if (!text) return unexpected(text.error());
    auto size = static_cast<std::int64_t>(text->size());
    if (range.location < 0 || range.length < 0 || range.location > size ||
        range.length > size - range.location) {
      return unexpected(AccessStatus::failure);
    }
    return text->substr(static_cast<std::size_t>(range.location),
                        static_cast<std::size_t>(range.length));
  }
  AccessResult<std::int64_t> code_point_count() override {
    return code_points_of(bus(), ref_, timeout());
  }
  AccessResult<Text16> string_for_code_points(CodePointRange range) override {
    if (range.location < 0 || range.length < 0 || range.length > kTextReadLimit) {
      return unexpected(AccessStatus::failure);
    }
    // A range past the end reads short: one call instead of a count first.
    auto text = text_between(bus(), ref_, static_cast<gint>(range.location),
                             static_cast<gint>(range.location + range.length), timeout());
    if (!text) return text;
    if (code_points_in(*text, static_cast<std::int64_t>(text->size())) != range.length) {
      return unexpected(AccessStatus::failure);
    }
    return text;
  }
  AccessResult<CodePointRange> selected_code_points() override {
    auto selection = selection_of(bus(), ref_, timeout());
    if (!selection) return unexpected(selection.error());
    return CodePointRange{selection->first, selection->second - selection->first};
  }
  AccessResult<TextRange> selected_text_range() override {
    auto text = bounded_text(bus(), ref_, timeout());
    if (!text) return unexpected(text.error());
    return selected_text_range_in(*text);
  }
  AccessResult<TextRange> selected_text_range_in(std::u16string_view text) override {
    auto selection = selection_of(bus(), ref_, timeout());
    if (!selection) return unexpected(selection.error());
    std::int64_t start = units_of_code_points(text, selection->first);
    std::int64_t end = units_of_code_points(text, selection->second);
    return TextRange{start, end - start};
  }
  AccessResult<Text16> selected_text() override {
    auto text = bounded_text(bus(), ref_, timeout());
    if (!text) return unexpected(text.error());
    auto selection = selection_of(bus(), ref_, timeout());
    if (!selection) return unexpected(selection.error());
    auto start = static_cast<std::size_t>(units_of_code_points(*text, selection->first));
    auto end = static_cast<std::size_t>(units_of_code_points(*text, selection->second));
    return text->substr(start, end - start);
  }
  AccessResult<Text16> placeholder() override {
    auto reply = call(bus(), ref_, kAccessible, "GetAttributes", nullptr, "(a{ss})", timeout());
    if (!reply) return unexpected(reply.error());
    GVariant* attributes = g_variant_get_child_value(reply->get(), 0);
    const gchar* hint = nullptr;
    std::optional<Text16> text;
    if (g_variant_lookup(attributes, "placeholder-text", "&s", &hint) && hint) {
      text = utf16_from_utf8(repaired_utf8(hint));
    }
    g_variant_unref(attributes);
    if (!text) return unexpected(AccessStatus::no_value);
    return *text;
  }
  AccessResult<bool> selected_text_settable() override {
    auto reply = call(bus(), ref_, kAccessible, "GetInterfaces", nullptr, "(as)", timeout());
    if (!reply) return unexpected(reply.error());
    GVariant* names = g_variant_get_child_value(reply->get(), 0);
    bool editable = false;
    const gsize n = g_variant_n_children(names);
    for (gsize i = 0; i < n && !editable; ++i) {
      const gchar* name = nullptr;
      g_variant_get_child(names, i, "&s", &name);
      editable = name && std::string_view(name) == kEditableText;
    }
    g_variant_unref(names);
    if (!editable) return false;
    auto states = states_of(bus(), ref_, timeout());
    if (!states) return unexpected(states.error());
    return states->has(ATSPI_STATE_EDITABLE);
  }
  AccessStatus set_selected_text(const Text16& replacement) override {
    auto selection = selection_of(bus(), ref_, timeout());
    if (!selection) return selection.error();
    if (selection->second > selection->first) {
      auto deleted =
          call(bus(), ref_, kEditableText, "DeleteText",
               g_variant_new("(ii)", selection->first, selection->second), "(b)", timeout());
      if (!deleted) return deleted.error();
    }
    std::string utf8 = utf8_from_utf16(replacement);
    // GTK takes the length in bytes, as gtk_editable_insert_text does.
    auto inserted =
        call(bus(), ref_, kEditableText, "InsertText",
             g_variant_new("(isi)", selection->first, utf8.c_str(), static_cast<gint>(utf8.size())),
             "(b)", timeout());
    if (!inserted) return inserted.error();
    auto length = static_cast<gint>(
        code_points_in(replacement, static_cast<std::int64_t>(replacement.size())));
    // Where the caret goes is the application's business when it refuses: the text is in.
    (void)call(bus(), ref_, kText, "SetCaretOffset",
               g_variant_new("(i)", selection->first + length), "(b)", timeout());
    return AccessStatus::success;
  }
  AccessResult<std::shared_ptr<AccessibleElement>> parent() override {
    auto value = property(bus(), ref_, kAccessible, "Parent", "(so)", timeout());
    if (!value) return unexpected(value.error());
    ObjectRef parent = ref_of(value->get());
    if (is_null(parent)) return unexpected(AccessStatus::no_value);
    return std::shared_ptr<AccessibleElement>(
        std::make_shared<AtspiElement>(bus_, std::move(parent), timeout()));
  }

 private:
  std::chrono::milliseconds timeout() const { return std::chrono::milliseconds(timeout_ms_); }

  Connection bus_;
  const ObjectRef ref_;
  std::atomic<std::int64_t> timeout_ms_;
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

// The deepest focused element below `root` by the application's own search: the focused state
// is kept by a page's document while a field inside it has the focus, and the search answers in
// tree order, parents first.
AccessResult<std::optional<ObjectRef>> searched_focus(GDBusConnection* bus, const ObjectRef& root,
                                                      std::chrono::milliseconds timeout) {
  gint32 states[2] = {0, 0};
  states[ATSPI_STATE_FOCUSED / 32] |= 1 << (ATSPI_STATE_FOCUSED % 32);
  GVariantBuilder state_words;
  g_variant_builder_init(&state_words, G_VARIANT_TYPE("ai"));
  for (gint32 word : states) g_variant_builder_add(&state_words, "i", word);
  GVariantBuilder attributes;
  g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
  GVariantBuilder roles;
  g_variant_builder_init(&roles, G_VARIANT_TYPE("ai"));
  GVariantBuilder interfaces;
  g_variant_builder_init(&interfaces, G_VARIANT_TYPE("as"));
  GVariant* rule =
      g_variant_new("(aiia{ss}iaiiasib)", &state_words, ATSPI_Collection_MATCH_ALL, &attributes,
                    ATSPI_Collection_MATCH_ALL, &roles, ATSPI_Collection_MATCH_ALL, &interfaces,
                    ATSPI_Collection_MATCH_ALL, FALSE);
  auto reply =
      call(bus, root, "org.a11y.atspi.Collection", "GetMatches",
           g_variant_new("(@(aiia{ss}iaiiasib)uib)", rule,
                         static_cast<guint32>(ATSPI_Collection_SORT_ORDER_CANONICAL), 0, TRUE),
           "(a(so))", timeout);
  if (!reply) return unexpected(reply.error());
  auto found = refs_of(reply->get());
  if (found.empty()) return std::optional<ObjectRef>();
  return std::optional<ObjectRef>(found.back());
}

struct Walk {
  GDBusConnection* bus;
  std::chrono::milliseconds timeout;
  std::chrono::steady_clock::time_point deadline;
  int visited = 0;
  AccessStatus status = AccessStatus::success;
};

// The focused descendant of `node`, or nothing, by a walk of its tree. Stops at the first failing
// call (an application that does not answer is not walked further), after kMaxVisited elements
// and at the walk's deadline. A page's document on the way is asked for its tree.
std::optional<ObjectRef> walked_focus(Walk& walk, const ObjectRef& node, int depth) {
  if (depth > kMaxDepth) return std::nullopt;
  auto children = children_of(walk.bus, node, walk.timeout);
  if (!children) {
    walk.status = children.error();
    return std::nullopt;
  }
  for (const ObjectRef& child : *children) {
    if (++walk.visited > kMaxVisited || std::chrono::steady_clock::now() > walk.deadline) {
      return std::nullopt;
    }
    auto states = states_of(walk.bus, child, walk.timeout);
    if (!states) {
      walk.status = states.error();
      return std::nullopt;
    }
    auto role = role_of(walk.bus, child, walk.timeout);
    if (!role) {
      walk.status = role.error();
      return std::nullopt;
    }
    if (*role == ATSPI_ROLE_DOCUMENT_WEB) ask_for_tree(walk.bus, child, walk.timeout);
    if (states->has(ATSPI_STATE_FOCUSED)) return child;
    // Hidden subtrees cannot hold the focus; huge managed ones (tables) expose it on themselves.
    if (states->has(ATSPI_STATE_SHOWING) && !states->has(ATSPI_STATE_MANAGES_DESCENDANTS)) {
      if (auto found = walked_focus(walk, child, depth + 1)) return found;
      if (walk.status != AccessStatus::success) return std::nullopt;
    }
  }
  return std::nullopt;
}

// What a watch's subscription is called with; freed by GDBus once the subscription is gone.
struct WatchState {
  ObjectRef element;
  ElementWatchHandler handler;
};

void on_watched_event(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* member, GVariant* parameters, gpointer data) {
  auto* state = static_cast<WatchState*>(data);
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(siiva{sv})"))) return;
  const gchar* kind = nullptr;
  gint32 detail1 = 0;
  g_variant_get_child(parameters, 0, "&s", &kind);
  g_variant_get_child(parameters, 1, "i", &detail1);
  const std::string_view name = member ? member : "";
  const std::string_view detail = kind ? kind : "";
  // A handler may end the watch; it runs on a copy.
  if (name == "TextChanged" && state->handler.value_changed) {
    auto handler = state->handler.value_changed;
    handler();
  } else if (name == "StateChanged" && detail == "defunct" && detail1 != 0 &&
             state->handler.destroyed) {
    auto handler = state->handler.destroyed;
    handler();
  }
}

class AtspiWatch final : public ElementWatch {
 public:
  AtspiWatch(Connection bus, guint subscription)
      : bus_(std::move(bus)), subscription_(subscription) {}
  // GDBus calls no handler of a subscription after it is ended on the thread it is delivered to.
  ~AtspiWatch() override { g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_); }

 private:
  Connection bus_;
  guint subscription_;
};

}  // namespace

// The element each application's focus events named last, by bus name. Filled on the main thread
// by the subscription, read by lookups on any thread.
struct AtspiAccessibility::FocusEvents {
  Mutex mu;
  std::map<std::string, std::string> focused GUARDED_BY(mu);

  static void on_event(GDBusConnection*, const gchar* sender, const gchar* path, const gchar*,
                       const gchar*, GVariant* parameters, gpointer data) {
    auto* events = static_cast<std::shared_ptr<FocusEvents>*>(data)->get();
    if (!sender || !path || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(siiva{sv})"))) {
      return;
    }
    gint32 gained = 0;
    g_variant_get_child(parameters, 1, "i", &gained);
    MutexLock lock(events->mu);
    if (gained != 0) {
      events->focused[sender] = path;
    } else if (auto kept = events->focused.find(sender);
               kept != events->focused.end() && kept->second == path) {
      events->focused.erase(kept);
    }
  }
  std::optional<std::string> of(const std::string& bus) {
    MutexLock lock(mu);
    auto found = focused.find(bus);
    if (found == focused.end()) return std::nullopt;
    return found->second;
  }
};

AtspiAccessibility::AtspiAccessibility(std::shared_ptr<MainThread> main)
    : main_(std::move(main)),
      bus_(accessibility_bus_address),
      focus_events_(std::make_shared<FocusEvents>()),
      warm_up_([this] {
        if (GDBusConnection* bus = connection()) g_object_unref(bus);
      }) {}

AtspiAccessibility::~AtspiAccessibility() { warm_up_.join(); }

GDBusConnection* AtspiAccessibility::connection() {
  GDBusConnection* bus = bus_.get(kConnectTimeout);
  if (!bus) return nullptr;
  MutexLock lock(subscribe_mu_);
  if (!subscribed_) {
    subscribed_ = true;
    // The focus events of every application, delivered to the main thread's loop, which only
    // notes them down. The bridges send an event only once a listener asked the registry for it.
    auto* events = new std::shared_ptr<FocusEvents>(focus_events_);
    g_object_ref(bus);
    main_->post([bus, events] {
      g_dbus_connection_signal_subscribe(
          bus, nullptr, kEventObject, "StateChanged", nullptr, "focused", G_DBUS_SIGNAL_FLAGS_NONE,
          &FocusEvents::on_event, events,
          [](gpointer data) { delete static_cast<std::shared_ptr<FocusEvents>*>(data); });
      register_event(bus, "object:state-changed:focused");
      g_object_unref(bus);
    });
  }
  return bus;
}

AccessResult<std::string> AtspiAccessibility::application(GDBusConnection* bus, std::int32_t pid,
                                                          std::chrono::milliseconds timeout) {
  // Our own process is never asked: its answers would come from the main thread.
  if (pid <= 0 || pid == static_cast<std::int32_t>(getpid())) return std::string();
  auto apps = children_of(bus, ObjectRef{kRegistry, kRootPath}, timeout);
  // A registry that answers with an error (not started yet in a session where nothing asked for
  // accessibility before, or gone) knows no application: the window is taken without a field,
  // as where there is no accessibility bus, and its paste is confirmed by its read. Only a
  // registry that ran out of time is an answer the caller must see.
  if (!apps && apps.error() != AccessStatus::timed_out) return std::string();
  if (!apps) return unexpected(apps.error());
  for (const ObjectRef& app : *apps) {
    auto known = applications_.find(app.bus);
    if (known == applications_.end()) {
      auto reply = call(bus, ObjectRef{"org.freedesktop.DBus", "/org/freedesktop/DBus"},
                        "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                        g_variant_new("(s)", app.bus.c_str()), "(u)", timeout);
      // An application gone meanwhile is no answer for this one.
      if (!reply) continue;
      guint32 app_pid = 0;
      g_variant_get(reply->get(), "(u)", &app_pid);
      known =
          applications_.emplace(app.bus, KnownApplication{static_cast<std::int32_t>(app_pid), {}})
              .first;
    }
    if (known->second.pid == pid) return app.bus;
  }
  return std::string();
}

const AtspiAccessibility::KnownApplication* AtspiAccessibility::last_focused_application(
    std::int32_t pid) const {
  if (!last_focused_) return nullptr;
  auto known = applications_.find(last_focused_->bus);
  return known != applications_.end() && known->second.pid == pid ? &known->second : nullptr;
}

AccessResult<std::optional<ObjectRef>> AtspiAccessibility::focused_of(
    GDBusConnection* bus, std::int32_t pid, unsigned long x_focus,
    std::chrono::milliseconds timeout) {
  // The element found last time, then the one the focus events named: one question each,
  // instead of a search, which an insertion would ask for before every step. The element found
  // last time is asked before the registry's list of applications while the same window has the
  // input focus: while it shows the focus, its application is there (its bus name is still its
  // own), and the registry is asked only when it does not. Once another window has the input
  // focus (a dialog of the application's own), the element may still show the focus until the
  // application has handled the change: the registry's answer comes first then, as it did before.
  auto focused_now = [&](const ObjectRef& candidate) -> AccessResult<bool> {
    auto states = states_of(bus, candidate, timeout);
    if (!states) {
      if (states.error() == AccessStatus::timed_out) return unexpected(states.error());
      return false;
    }
    return states->has(ATSPI_STATE_FOCUSED) && !states->has(ATSPI_STATE_DEFUNCT);
  };
  const bool asked_last =
      x_focus != 0 && x_focus == last_focused_window_ && last_focused_application(pid) != nullptr;
  if (asked_last) {
    auto focused = focused_now(*last_focused_);
    if (!focused) return unexpected(focused.error());
    if (*focused) return last_focused_;
  }
  auto app = application(bus, pid, timeout);
  if (!app) return unexpected(app.error());
  if (app->empty()) return std::optional<ObjectRef>();
  const bool last_is_app = last_focused_ && last_focused_->bus == *app;
  std::vector<ObjectRef> known;
  if (last_is_app && !asked_last) known.push_back(*last_focused_);
  if (auto named = focus_events_->of(*app);
      named && !(last_is_app && last_focused_->path == *named)) {
    known.push_back(ObjectRef{*app, *named});
  }
  for (const ObjectRef& candidate : known) {
    auto focused = focused_now(candidate);
    if (!focused) return unexpected(focused.error());
    if (!*focused) continue;
    // The element the focus events named is kept as the one found, as a search's answer is, so
    // that the next lookup in the same window asks it first.
    if (!last_focused_ || candidate != *last_focused_) keep_found(bus, candidate, x_focus, timeout);
    return candidate;
  }
  last_focused_.reset();
  const ObjectRef root{*app, kRootPath};
  // The search is the application's own, and not every toolkit's answers it (Qt's has no
  // Collection and answers with an error of its own): only a search that ran out of time, which a
  // walk would too, is the answer; any other failure falls back to the walk.
  auto searched = searched_focus(bus, root, std::max(timeout, kSearchTimeout));
  if (!searched && searched.error() == AccessStatus::timed_out) {
    return unexpected(searched.error());
  }
  std::optional<ObjectRef> found;
  if (searched) {
    found = *searched;
  } else {
    Walk walk{bus, timeout, std::chrono::steady_clock::now() + kWalkBudget};
    found = walked_focus(walk, root, 0);
    if (walk.status != AccessStatus::success) return unexpected(walk.status);
  }
  if (!found) return found;
  if (auto kept = keep_found(bus, *found, x_focus, timeout); kept != AccessStatus::success) {
    return unexpected(kept);
  }
  return found;
}

AccessStatus AtspiAccessibility::keep_found(GDBusConnection* bus, const ObjectRef& found,
                                            unsigned long x_focus,
                                            std::chrono::milliseconds timeout) {
  // A page's document may keep its focus while a field inside it takes the focus: it is never
  // kept, so that the field is looked for again, and it is asked for its tree.
  auto role = role_of(bus, found, timeout);
  if (!role) return role.error();
  if (*role == ATSPI_ROLE_DOCUMENT_WEB) {
    ask_for_tree(bus, found, timeout);
  } else {
    last_focused_ = found;
    last_focused_window_ = x_focus;
  }
  return AccessStatus::success;
}

AccessStatus AtspiAccessibility::application_present(std::int32_t pid) {
  constexpr auto kTimeout = std::chrono::milliseconds(150);
  Connection bus(connection(), ConnectionDeleter());
  if (!bus) return AccessStatus::failure;
  std::string app;
  {
    MutexLock lock(lookup_mu_);
    // The application of the field found last time, of a toolkit that builds its tree by
    // itself: a dictation into the same application asks nothing here, the focus lookup that
    // follows finds out whether it is still there.
    if (const KnownApplication* known = last_focused_application(pid);
        known && known->holds_tree_back == false) {
      return AccessStatus::success;
    }
    auto found = application(bus.get(), pid, kTimeout);
    if (!found) return found.error();
    app = *found;
  }
  if (app.empty()) return AccessStatus::unsupported;
  // Only Chromium (Electron's too) keeps its tree empty until asked: other toolkits' captures
  // pay nothing more.
  const ObjectRef root{app, kRootPath};
  auto toolkit =
      property(bus.get(), root, "org.a11y.atspi.Application", "ToolkitName", "s", kTimeout);
  const bool holds_tree_back =
      toolkit && std::string_view(g_variant_get_string(toolkit->get(), nullptr)) == "Chromium";
  if (toolkit) {
    MutexLock lock(lookup_mu_);
    if (auto known = applications_.find(app); known != applications_.end()) {
      known->second.holds_tree_back = holds_tree_back;
    }
  }
  if (!holds_tree_back) return AccessStatus::success;
  if (auto windows = children_of(bus.get(), root, kTimeout)) {
    for (const ObjectRef& window : *windows) ask_for_tree(bus.get(), window, kTimeout);
  }
  // A page asked for its tree only now still shows the focus on its empty document: its field
  // comes with the tree, within some tens of milliseconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (focus_in_empty_page(bus.get(), pid) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return AccessStatus::success;
}

bool AtspiAccessibility::focus_in_empty_page(GDBusConnection* bus, std::int32_t pid) {
  constexpr auto kTimeout = std::chrono::milliseconds(150);
  MutexLock lock(lookup_mu_);
  auto focused = focused_of(bus, pid, 0, kTimeout);
  if (!focused || !*focused) return false;
  auto role = role_of(bus, **focused, kTimeout);
  if (!role || *role != ATSPI_ROLE_DOCUMENT_WEB) return false;
  auto count = int_property(bus, **focused, kAccessible, "ChildCount", kTimeout);
  return count && *count == 0;
}

AccessResult<std::shared_ptr<AccessibleElement>> AtspiAccessibility::focused_element(
    std::int32_t pid, unsigned long x_focus, std::chrono::milliseconds timeout) {
  Connection bus(connection(), ConnectionDeleter());
  if (!bus) {
    return std::shared_ptr<AccessibleElement>(std::make_shared<WindowElement>(pid, x_focus));
  }
  AccessResult<std::optional<ObjectRef>> focused = std::optional<ObjectRef>();
  {
    MutexLock lock(lookup_mu_);
    focused = focused_of(bus.get(), pid, x_focus, timeout);
  }
  if (!focused) return unexpected(focused.error());
  if (!*focused) {
    return std::shared_ptr<AccessibleElement>(std::make_shared<WindowElement>(pid, x_focus));
  }
  return std::shared_ptr<AccessibleElement>(
      std::make_shared<AtspiElement>(std::move(bus), std::move(**focused), timeout));
}

AccessResult<std::unique_ptr<ElementWatch>> AtspiAccessibility::watch(
    const std::shared_ptr<AccessibleElement>& element, ElementWatchHandler handler) {
  auto* atspi = dynamic_cast<AtspiElement*>(element.get());
  if (!atspi) return unexpected(AccessStatus::unsupported);
  Connection bus(G_DBUS_CONNECTION(g_object_ref(atspi->bus())), ConnectionDeleter());
  auto* state = new WatchState{atspi->ref(), std::move(handler)};
  const guint subscription = g_dbus_connection_signal_subscribe(
      bus.get(), state->element.bus.c_str(), kEventObject, nullptr, state->element.path.c_str(),
      nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_watched_event, state,
      [](gpointer data) { delete static_cast<WatchState*>(data); });
  if (subscription == 0) return unexpected(AccessStatus::failure);
  register_event(bus.get(), "object:text-changed");
  register_event(bus.get(), "object:state-changed:defunct");
  return std::unique_ptr<ElementWatch>(std::make_unique<AtspiWatch>(std::move(bus), subscription));
}

}  // namespace corvane::platform
