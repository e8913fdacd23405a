/*
 * Brings the hub window forward and tells the pages which view to open. The menu handler and
 * open_hub_settings first call show_hub, then emit an intent; show_hub reports nothing back, so
 * the intent goes out even when there is no hub. Destinations and editors are written as JSON
 * strings from the same name tables that their type descriptions use.
 */
#include "windows/hub.hpp"

#include "base/enum_names.hpp"

namespace corvane::windows {

namespace {
// The names follow the enumerators' order and the second template argument is the last enumerator,
// so adding a destination means updating both.
constexpr EnumNames<HubDestination, HubDestination::updates> kDestinationNames{"settings",
                                                                               "updates"};
constexpr EnumNames<HubEditor, HubEditor::languages> kEditorNames{"languages"};
}  // namespace

std::span<const std::string_view> destination_names() { return kDestinationNames.names(); }
std::span<const std::string_view> editor_names() { return kEditorNames.names(); }

void write_value(json::Writer& w, HubDestination destination) {
  w.string(kDestinationNames.name(destination));
}

void write_value(json::Writer& w, HubEditor editor) { w.string(kEditorNames.name(editor)); }

void write_value(json::Writer& w, const HubIntentEvent& event) { write_value(w, event.intent); }

void show_hub(app_context::AppHandle& app) {
  // Checked first, so that the activation policy does not turn regular when there is no hub to
  // show.
  if (!app.platform.windows->has_window("hub")) return;
  (void)app.platform.windows->set_activation_policy(platform::ActivationPolicy::regular);
  (void)app.platform.windows->show_window("hub");
  (void)app.platform.windows->focus_window("hub");
}

expected<void, events::EmitError> emit_navigation_intent(app_context::AppHandle& app,
                                                         HubDestination destination,
                                                         bool languages_editor) {
  // The editor stays empty unless asked for: settings with true gives {"destination": "settings",
  // "editor": "languages"}.
  HubIntent intent{destination, std::nullopt};
  if (languages_editor) intent.editor = HubEditor::languages;
  return app.events.emit_typed(HubIntentEvent{intent});
}

void open_hub_settings(app_context::AppHandle& app, bool languages_editor) {
  show_hub(app);
  (void)emit_navigation_intent(app, HubDestination::settings, languages_editor);
}

void app_menu_handler(app_context::AppHandle& app, std::string_view item_id) {
  if (item_id == kCheckForUpdatesItem) {
    show_hub(app);
    (void)emit_navigation_intent(app, HubDestination::updates, false);
  } else if (item_id == kAppSettingsItem) {
    open_hub_settings(app, false);
  }
}

}  // namespace corvane::windows
