// The stored form of the default settings record, byte for byte. For the settings tests.
#pragma once

namespace corvane::settings::testing {

inline constexpr const char* kDefaultSettingsJson =
    R"({"shortcut":"Option+Space","shortcut_mode":"hold","language":{"kind":"specific",)"
    R"("language":"en-US"},"saved_languages":["en-US"],"input_device_id":null,)"
    R"("appearance":"system","keep_history":true,"retain_audio":false,)"
    R"("keep_idle_bar_visible":false,"launch_at_login":false,"interaction_sounds":true,)"
    R"("automatically_learn_dictionary":true})";

}  // namespace corvane::settings::testing
