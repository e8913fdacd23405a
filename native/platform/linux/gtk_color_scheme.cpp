/*
 * Turns a colour scheme choice into GTK's dark-theme setting. A choice is posted to the main
 * thread, where it is stored in a shared state and the setting is worked out anew. Once the choice
 * has been "system", a change of the desktop's key runs the same computation again.
 */
#include "platform/linux/gtk_color_scheme.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <optional>
#include <string_view>
#include <utility>

namespace corvane::platform {

namespace {
constexpr const char* kPreferDark = "gtk-application-prefer-dark-theme";
constexpr const char* kInterfaceSchema = "org.gnome.desktop.interface";
constexpr const char* kColorSchemeKey = "color-scheme";
}  // namespace

struct GtkColorScheme::State {
  ColorSchemeChoice choice = ColorSchemeChoice::system;
  // Empty until the first `show`, which must read it before its own write, or it would hold our
  // value instead of the toolkit's.
  std::optional<bool> toolkit_default;
  bool desktop_looked_up = false;
  GSettings* desktop = nullptr;  // the desktop's interface settings, when installed

  ~State() {
    if (desktop) {
      // The handler holds a bare pointer to this state, so it goes before the state does.
      g_signal_handlers_disconnect_by_data(desktop, this);
      g_object_unref(desktop);
    }
  }

  static void desktop_changed(GSettings*, gchar*, gpointer self) {
    auto* state = static_cast<State*>(self);
    // The signal stays connected after a switch to light or dark, which must win over the desktop.
    if (state->choice == ColorSchemeChoice::system) state->show();
  }

  void watch_desktop() {
    // Set even when the lookup finds nothing, so the signal is connected once at most.
    if (desktop_looked_up) return;
    desktop_looked_up = true;
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        source ? g_settings_schema_source_lookup(source, kInterfaceSchema, TRUE) : nullptr;
    if (!schema) return;
    // GSettings aborts the program on an unknown schema or key, hence both checks beforehand.
    if (g_settings_schema_has_key(schema, kColorSchemeKey)) {
      desktop = g_settings_new_full(schema, nullptr, nullptr);
      g_signal_connect(desktop, "changed::color-scheme", G_CALLBACK(desktop_changed), this);
    }
    g_settings_schema_unref(schema);
  }

  std::optional<bool> desktop_prefers_dark() {
    if (!desktop) return std::nullopt;
    gchar* value = g_settings_get_string(desktop, kColorSchemeKey);
    std::string_view scheme = value ? value : "";
    std::optional<bool> dark;
    if (scheme == "prefer-dark") dark = true;
    if (scheme == "prefer-light") dark = false;
    // `scheme` points into `value`, so the comparisons come first.
    g_free(value);
    return dark;
  }

  void show() {
    GtkSettings* toolkit = gtk_settings_get_default();
    if (!toolkit) return;
    if (!toolkit_default) {
      gboolean dark = FALSE;
      g_object_get(toolkit, kPreferDark, &dark, nullptr);
      toolkit_default = dark != FALSE;
    }
    bool dark = choice == ColorSchemeChoice::dark;
    if (choice == ColorSchemeChoice::system) {
      watch_desktop();
      // With a toolkit default of dark, "prefer-light" gives false, while "default" gives no value
      // and so true.
      dark = desktop_prefers_dark().value_or(*toolkit_default);
    }
    g_object_set(toolkit, kPreferDark, dark ? TRUE : FALSE, nullptr);
  }
};

GtkColorScheme::GtkColorScheme(Post post)
    : post_(std::move(post)), state_(std::make_shared<State>()) {}

GtkColorScheme::~GtkColorScheme() {
  // The state's signal runs on the main thread, so it goes there too; once the loop has ended
  // nothing can call it any more.
  if (post_) post_([state = std::move(state_)]() mutable { state.reset(); });
}

void GtkColorScheme::apply(ColorSchemeChoice choice) {
  // The task shares the state and not `this`, so it can run after this object is gone.
  post_([state = state_, choice] {
    state->choice = choice;
    state->show();
  });
}

}  // namespace corvane::platform
