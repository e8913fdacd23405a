// screen-text PID TEXT
// screen-text --press PID NAME
//
// The whole-application tests read what a page shows, and press its buttons, through the same
// accessibility tree a screen reader uses. The first form succeeds when the program PID shows
// TEXT: an object that is showing, whose name or text contains it. The second presses the showing
// object named exactly NAME that has an action (its first, as a screen reader's activation does).
// Exit status 0 when found (and pressed), 1 when not, 2 on bad usage.
#include <atspi/atspi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr int kMaxDepth = 64;
constexpr int kMaxNodes = 20000;

struct Search {
  std::string_view text;
  bool press = false;
  int visited = 0;
  AtspiAccessible* target = nullptr;  // the control to press, once the walk has ended
};

bool contains(const gchar* value, std::string_view text) {
  return value != nullptr && std::string_view(value).find(text) != std::string_view::npos;
}

bool showing(AtspiAccessible* node) {
  AtspiStateSet* states = atspi_accessible_get_state_set(node);
  bool shown = states && atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
  if (states) g_object_unref(states);
  return shown;
}

bool enabled(AtspiAccessible* node) {
  AtspiStateSet* states = atspi_accessible_get_state_set(node);
  bool usable = states && atspi_state_set_contains(states, ATSPI_STATE_ENABLED);
  if (states) g_object_unref(states);
  return usable;
}

bool shows_text(AtspiAccessible* node, Search& search, int depth) {
  if (depth > kMaxDepth || ++search.visited > kMaxNodes) return false;
  bool found = false;
  if (showing(node) && search.press) {
    gchar* name = atspi_accessible_get_name(node, nullptr);
    const bool named = name != nullptr && search.text == name;
    g_free(name);
    if (named && enabled(node)) {
      if (AtspiAction* action = atspi_accessible_get_action_iface(node)) {
        if (atspi_action_get_n_actions(action, nullptr) > 0) {
          // The last match wins: a page's dialog comes after the controls it covers.
          if (search.target) g_object_unref(search.target);
          search.target = static_cast<AtspiAccessible*>(g_object_ref(node));
        }
        g_object_unref(action);
      }
    }
  } else if (showing(node)) {
    gchar* name = atspi_accessible_get_name(node, nullptr);
    found = contains(name, search.text);
    g_free(name);
    if (!found) {
      if (AtspiText* text = atspi_accessible_get_text_iface(node)) {
        gint count = atspi_text_get_character_count(text, nullptr);
        if (count > 0) {
          gchar* value = atspi_text_get_text(text, 0, count, nullptr);
          found = contains(value, search.text);
          g_free(value);
        }
        g_object_unref(text);
      }
    }
  }
  gint children = found ? 0 : atspi_accessible_get_child_count(node, nullptr);
  for (gint i = 0; i < children && !found; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
    if (!child) continue;
    found = shows_text(child, search, depth + 1);
    g_object_unref(child);
  }
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  const bool press = argc == 4 && std::string_view(argv[1]) == "--press";
  if (argc != 3 && !press) {
    std::fprintf(stderr, "usage: screen-text PID TEXT | screen-text --press PID NAME\n");
    return 2;
  }
  if (press) ++argv;
  const long pid = std::strtol(argv[1], nullptr, 10);
  if (atspi_init() > 1) return 1;
  atspi_set_timeout(2000, 0);
  AtspiAccessible* desktop = atspi_get_desktop(0);
  bool found = false;
  gint apps = desktop ? atspi_accessible_get_child_count(desktop, nullptr) : 0;
  for (gint i = 0; i < apps && !found; ++i) {
    AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
    if (!app) continue;
    if (static_cast<long>(atspi_accessible_get_process_id(app, nullptr)) == pid) {
      Search search{argv[2], press};
      found = shows_text(app, search, 0);
      if (search.target) {
        AtspiAction* action = atspi_accessible_get_action_iface(search.target);
        found = action && atspi_action_do_action(action, 0, nullptr);
        if (action) g_object_unref(action);
        g_object_unref(search.target);
      }
    }
    g_object_unref(app);
  }
  if (desktop) g_object_unref(desktop);
  return found ? 0 : 1;
}
