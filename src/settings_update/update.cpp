#include "settings_update/update.hpp"

#include <memory>
#include <optional>
#include <string_view>

#include "app_context/service_lookups.hpp"
#include "platform/global_shortcuts.hpp"
#include "platform/platform.hpp"
#include "settings/store.hpp"
#include "settings/write_lock.hpp"
#include "shortcut/registration.hpp"
#include "transcription/registry.hpp"
#include "zarqo/launch_at_login.h"

namespace corvane::settings {
namespace {

// What the routine did so far, so that a failure can undo it.
class Undo {
 public:
  Undo(const AppSettings& old_settings, const AppSettings& new_settings,
       std::string_view old_in_force, platform::GlobalShortcuts* shortcuts,
       std::shared_ptr<transcription::SpeechModelRegistry> registry)
      : old_(old_settings),
        new_(new_settings),
        old_in_force_(old_in_force),
        shortcuts_(shortcuts),
        registry_(registry) {}

  void login_changed_from(bool before) {
    login_changed_ = true;
    login_before_ = before;
  }
  void shortcut_registered() { registered_ = true; }
  void languages_given() { languages_given_ = true; }

  // The engines get the new languages, and the selected engine is prepared for them unless it is
  // the worker-backed one, which prepares itself when it is used.
  expected<void, ErrorCode> give_languages(const AppSettings& settings) {
    registry_->apply_language_settings(settings.language.language, settings.saved_languages);
    if (registry_->selected_model_id() == transcription::kUltraModelId) return {};
    return registry_->prepare_selected_engine();
  }

  ErrorCode undo_all(ErrorCode answer) {
    if (languages_given_) (void)give_languages(old_);
    if (registered_ && shortcuts_) {
      shortcut::unregister_new_shortcut(*shortcuts_, old_in_force_, new_.shortcut);
    }
    if (login_changed_) (void)zarqo_set_launch_at_login(login_before_);
    return answer;
  }

 private:
  const AppSettings& old_;
  const AppSettings& new_;
  const std::string_view old_in_force_;
  platform::GlobalShortcuts* shortcuts_;
  std::shared_ptr<transcription::SpeechModelRegistry> registry_;
  // Two flags rather than an optional<bool>: GCC's optimised builds took the optional's value for
  // maybe-uninitialised and, with warnings as errors, refused the file.
  bool login_changed_ = false;
  bool login_before_ = false;
  bool registered_ = false;
  bool languages_given_ = false;
};

bool launch_at_login_enabled() {
  return zarqo_launch_at_login_enabled() == ZARQO_LAUNCH_AT_LOGIN_ENABLED;
}

}  // namespace

void apply_appearance(const platform::Platform& platform, Appearance appearance) {
  if (!platform.color_scheme) return;
  switch (appearance) {
    case Appearance::system:
      platform.color_scheme->apply(platform::ColorSchemeChoice::system);
      return;
    case Appearance::light:
      platform.color_scheme->apply(platform::ColorSchemeChoice::light);
      return;
    case Appearance::dark:
      platform.color_scheme->apply(platform::ColorSchemeChoice::dark);
      return;
  }
}

expected<AppSettings, ErrorCode> update_settings_body(const AppSettingsPatch& patch,
                                                      app_context::AppHandle& app,
                                                      const store::Repository& repository) {
  auto write_lock = app_context::lookup_settings_write_lock(app.services);
  if (!write_lock) return unexpected(ErrorCode::database_unavailable);
  AppSettings result;
  {
    auto held = write_lock->lock.lock();
    if (!held) return unexpected(ErrorCode::database_unavailable);
    auto loaded = load_app_settings(repository);
    if (!loaded) return unexpected(ErrorCode::database_unavailable);
    const AppSettings old_settings = std::move(*loaded);
    const AppSettings new_settings = apply_settings_patch(patch, old_settings);

    auto shortcuts = app_context::lookup_global_shortcuts(app.services);
    auto registry = app_context::lookup_transcriber(app.services);
    // A combination that setup could not register is no registration to keep or give up.
    const std::string_view old_in_force =
        shortcuts ? shortcut::shortcut_in_force(*shortcuts, old_settings.shortcut)
                  : std::string_view(old_settings.shortcut);
    Undo undo(old_settings, new_settings, old_in_force, shortcuts.get(), registry);

    if (patch.launch_at_login) {
      bool before = launch_at_login_enabled();
      if (zarqo_set_launch_at_login(*patch.launch_at_login) != ZARQO_LAUNCH_AT_LOGIN_SET) {
        (void)zarqo_set_launch_at_login(before);
        return unexpected(ErrorCode::system_settings_unavailable);
      }
      undo.login_changed_from(before);
    }

    // The old registration stays in force until the new settings are saved. Only a patch that
    // names the shortcut registers: the mode is the controller's alone and changes no key grab,
    // so any other patch is saved whatever the state of the registration, and a combination
    // another application holds (a window manager's own Alt+Space) refuses no other setting.
    if (shortcuts && patch.shortcut) {
      auto registered =
          shortcut::register_new_shortcut(*shortcuts, old_in_force, new_settings.shortcut);
      if (!registered) return unexpected(undo.undo_all(registered.error()));
      undo.shortcut_registered();
    }

    bool languages_changed = old_settings.language != new_settings.language ||
                             old_settings.saved_languages != new_settings.saved_languages;
    if (languages_changed && registry) {
      undo.languages_given();
      if (auto prepared = undo.give_languages(new_settings); !prepared) {
        return unexpected(undo.undo_all(prepared.error()));
      }
    }

    if (auto saved = save_app_settings(repository, new_settings); !saved) {
      return unexpected(undo.undo_all(store_error_code(saved.error())));
    }

    if (shortcuts) {
      shortcut::unregister_old_shortcut(*shortcuts, old_in_force, new_settings.shortcut);
    }
    shortcut::follow_shortcut_settings(app, new_settings);
    if (new_settings.appearance != old_settings.appearance) {
      apply_appearance(app.platform, new_settings.appearance);
    }
    result = new_settings;
  }
  result.launch_at_login = launch_at_login_enabled();
  if (app.hooks.sync_native_bar) app.hooks.sync_native_bar();
  return result;
}

}  // namespace corvane::settings
