// Bringing the hub to the front and pointing it at a view: the hub's part of the tray and the
// application menu, of a second launch and of the reopen event.
//
// Every function may be called from any thread: the shell carries the window requests to the
// main thread. Their failures are ignored, except where a result is returned.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "app_context/app_handle.hpp"
#include "base/json_writer.hpp"
#include "base/record_description.hpp"
#include "events/emitter.hpp"

namespace corvane::windows {

enum class HubDestination { settings, updates };
enum class HubEditor { languages };

struct HubIntent {
  HubDestination destination = HubDestination::settings;
  std::optional<HubEditor> editor;
};
inline auto describe_record(records::Type<HubIntent>) {
  using R = HubIntent;
  return records::record<R>("HubIntent", records::member("destination", &R::destination),
                            records::member("editor", &R::editor));
}
// Every enumerator's name, in the enumeration's order.
std::span<const std::string_view> destination_names();
std::span<const std::string_view> editor_names();
inline auto describe_enum(records::Type<HubDestination>) {
  return records::enumeration<HubDestination>("HubIntentDestination", destination_names());
}
inline auto describe_enum(records::Type<HubEditor>) {
  return records::enumeration<HubEditor>("HubIntentEditor", editor_names());
}
void write_value(json::Writer& w, HubDestination destination);
void write_value(json::Writer& w, HubEditor editor);

// "navigation://intent": the hub intent itself.
struct HubIntentEvent {
  static constexpr std::string_view kPayloadType = "HubIntentEvent";
  HubIntent intent;
};
void write_value(json::Writer& w, const HubIntentEvent& event);

// When the window "hub" exists: the activation policy becomes regular, the hub is shown and
// given the focus. Nothing without a hub.
void show_hub(app_context::AppHandle& app);

// Sends "navigation://intent" {"destination": ..., "editor": "languages" or null} to every window.
expected<void, events::EmitError> emit_navigation_intent(app_context::AppHandle& app,
                                                         HubDestination destination,
                                                         bool languages_editor);

// show_hub, then the settings view (with the languages editor when asked).
void open_hub_settings(app_context::AppHandle& app, bool languages_editor);

// The application menu's items that lead to the hub (the application installs the menu).
inline constexpr std::string_view kAppSettingsItem = "app-settings";
inline constexpr std::string_view kCheckForUpdatesItem = "check-for-updates";

// The application menu's handler: "check-for-updates" shows the hub on the updates view,
// "app-settings" on the settings; every other item is ignored.
void app_menu_handler(app_context::AppHandle& app, std::string_view item_id);

}  // namespace corvane::windows
