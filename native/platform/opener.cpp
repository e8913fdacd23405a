#include "platform/opener.hpp"

#include "base/enum_names.hpp"

namespace corvane::platform {

namespace {
constexpr EnumNames<SettingsPane, SettingsPane::input_monitoring> kPaneNames{
    "sound", "accessibility", "input_monitoring"};
}  // namespace

std::string_view settings_pane_name(SettingsPane pane) { return kPaneNames.name(pane); }

Opener::~Opener() = default;

}  // namespace corvane::platform
