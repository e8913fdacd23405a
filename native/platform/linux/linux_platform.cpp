#include "platform/linux/linux_platform.hpp"

#include <memory>
#include <utility>

#include "platform/linux/curl_https_client.hpp"
#include "platform/linux/desktop_settings_opener.hpp"
#include "platform/linux/enchant_spell_checker.hpp"
#include "platform/linux/gtk_color_scheme.hpp"
#include "platform/linux/linux_system_permissions.hpp"
#include "platform/linux/logind_wake_notice.hpp"
#include "platform/linux/pulse_audio_input.hpp"
#include "platform/linux/pulse_meeting_audio.hpp"
#include "platform/linux/pulse_sound_player.hpp"
#include "platform/linux/timer_background_queue.hpp"
#include "platform/linux/unavailable_function_key_tap.hpp"
#include "platform/linux/unavailable_language_model.hpp"
#include "platform/linux/x11_desktop.hpp"
#include "platform/linux/x11_global_shortcuts.hpp"
#include "platform/linux/xdg_autostart_login_item.hpp"
#include "platform/shell_main_thread.hpp"

namespace corvane::platform::linux {
namespace {

// The shell's loop as the main thread, holding the loop and the queue of its timers.
struct OwnedMainThread {
  OwnedMainThread(std::shared_ptr<AppLoop> events, std::shared_ptr<BackgroundQueue> queue)
      : loop(std::move(events)), delays(std::move(queue)), main(*loop, *delays) {}
  const std::shared_ptr<AppLoop> loop;
  const std::shared_ptr<BackgroundQueue> delays;
  ShellMainThread main;
};

// The hot keys, holding the loop that reads their events.
struct OwnedGlobalShortcuts {
  explicit OwnedGlobalShortcuts(std::shared_ptr<AppLoop> events)
      : loop(std::move(events)), shortcuts(*loop) {}
  const std::shared_ptr<AppLoop> loop;
  X11GlobalShortcuts shortcuts;
};

}  // namespace

Platform make_platform(GtkShellConfig config, InPlaceUpdaterOptions updater) {
  Platform platform;
  // The process's clock, which lives as long as the process.
  platform.clock = std::shared_ptr<Clock>(&steady_clock(), [](Clock*) {});
  platform.https = std::make_shared<CurlHttpsClient>();
  if (!updater.https_client) updater.https_client = platform.https;
  // A build that names no update source has no updater: the pages hear so, and nobody is asked.
  if (!updater.endpoint.empty() && !updater.pubkey.empty()) {
    platform.updater = std::make_shared<InPlaceUpdater>(std::move(updater));
  }
  config.updater = platform.updater;
  // The toolkit's shell is all three of the shell's parts.
  auto shell = std::make_shared<GtkShell>(std::move(config));
  platform.loop = shell;
  platform.windows = shell;
  platform.menus = shell;
  platform.color_scheme = std::make_shared<GtkColorScheme>(
      [loop = std::weak_ptr<AppLoop>(platform.loop)](std::function<void()> task) {
        auto running = loop.lock();
        return running && running->post(std::move(task));
      });
  platform.audio_input = linux_audio::make_pulse_audio_input();
  platform.meeting_audio = linux_audio::make_pulse_meeting_audio();
  platform.sound_player = std::make_shared<PulseSoundPlayer>(default_sounds_directory());
  platform.login_item =
      std::make_shared<XdgAutostartLoginItem>(xdg_autostart_options_from_environment());
  platform.permissions = std::make_shared<LinuxSystemPermissions>();
  platform.opener =
      std::make_shared<DesktopSettingsOpener>(desktop_settings_places_from_environment());
  platform.wake_notice = std::make_shared<LogindWakeNotice>();
  platform.language_model = std::make_shared<UnavailableLanguageModel>();
  // The hot keys open their display connection only at the first registration, on the main
  // thread once the toolkit is up: while they grab, their X error handler passes other
  // connections' errors on to the toolkit's, which must be in place by then.
  auto shortcuts = std::make_shared<OwnedGlobalShortcuts>(platform.loop);
  platform.global_shortcuts = std::shared_ptr<GlobalShortcuts>(shortcuts, &shortcuts->shortcuts);
  // X11 never delivers the function key.
  platform.function_key_tap = std::make_shared<UnavailableFunctionKeyTap>();
  platform.background = std::make_shared<TimerBackgroundQueue>();
  auto main = std::make_shared<OwnedMainThread>(platform.loop, platform.background);
  platform.main_thread = std::shared_ptr<MainThread>(main, &main->main);
  // As the hot keys, the desktop connects to the display at its first use on the main thread.
  platform.desktop = make_x11_desktop_on_first_use(platform.main_thread);
  platform.spell_checker = std::make_shared<EnchantSpellChecker>();
  // Setup binds it to the application's speech engine for the meetings.
  platform.speech_recognizer = std::make_shared<LateBoundSpeechRecognizer>();
  return platform;
}

}  // namespace corvane::platform::linux
