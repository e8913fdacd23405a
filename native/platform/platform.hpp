// Every platform facility of one run, chosen once: the application builds one Platform value at
// start (linux::make_platform, or sim::make_platform for a simulated run) and passes it down;
// a test starts from sim::make_platform and replaces the facilities it drives.
//
// Each make_platform builds every facility; a facility that needs the toolkit (the X11 desktop,
// the hot keys) connects on its first use, on the main thread. A member left empty is a facility
// this run does not have: the code that uses it answers its "no result" or "unavailable" status;
// only the key facilities are required (setup refuses a value without them). A facility joins by
// one line here and one line in each make_platform.
//
// The native layer's flat C functions carry no context, so they reach the platform through the
// value installed here: install_platform replaces it for later calls; a call already running, and
// a captured target or observer, keep the value they took (they hold shared references), so
// delayed work never meets a half-replaced platform. Nothing is made on first use: before the
// first install every member is empty. All three functions are safe to call from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "base/clock.hpp"
#include "platform/app_loop.hpp"
#include "platform/audio_input.hpp"
#include "platform/background_queue.hpp"
#include "platform/color_scheme.hpp"
#include "platform/desktop.hpp"
#include "platform/function_key_tap.hpp"
#include "platform/global_shortcuts.hpp"
#include "platform/https_client.hpp"
#include "platform/language_model.hpp"
#include "platform/login_item.hpp"
#include "platform/main_thread.hpp"
#include "platform/meeting_audio.hpp"
#include "platform/menus_and_tray.hpp"
#include "platform/opener.hpp"
#include "platform/sound_player.hpp"
#include "platform/speech_recognizer.hpp"
#include "platform/spell_checker.hpp"
#include "platform/system_permissions.hpp"
#include "platform/updater.hpp"
#include "platform/wake_notice.hpp"
#include "platform/web_windows.hpp"

namespace corvane::platform {

// How long the native layer waits for another application to answer one accessibility call.
// Short, because an application that hangs must not hold a dictation (or the main thread) up.
inline constexpr std::chrono::milliseconds kAccessibilityMessagingTimeout{150};

struct Platform {
  // The desktop's time, which the insertion's confirmation polls and clipboard waits follow: the
  // process's real clock on this system, the simulated desktop's virtual clock in a simulation.
  // The application's own timers and waits (recording, the shortcut's holds, the speech
  // worker's replies, practice sessions) are not the desktop's: they keep the process's real
  // time (steady_clock()) on every platform.
  std::shared_ptr<Clock> clock;
  // The shell (shell.hpp), by what it is: the loop and the process, the windows with their
  // pages, the menus and the tray; one object may be all three.
  std::shared_ptr<AppLoop> loop;
  std::shared_ptr<WebWindows> windows;
  std::shared_ptr<MenusAndTray> menus;
  std::shared_ptr<AudioInput> audio_input;
  // The meetings' capture of the microphone and the system's audio.
  std::shared_ptr<MeetingAudio> meeting_audio;
  std::shared_ptr<BackgroundQueue> background;
  std::shared_ptr<MainThread> main_thread;
  std::shared_ptr<Desktop> desktop;
  // The shortcut's hot keys and the function key's tap; setup refuses a platform without them.
  std::shared_ptr<GlobalShortcuts> global_shortcuts;
  std::shared_ptr<FunctionKeyTap> function_key_tap;
  std::shared_ptr<SpellChecker> spell_checker;
  std::shared_ptr<SoundPlayer> sound_player;
  std::shared_ptr<LoginItem> login_item;
  std::shared_ptr<SystemPermissions> permissions;
  std::shared_ptr<Opener> opener;
  std::shared_ptr<WakeNotice> wake_notice;
  // The meetings' recogniser, there from the start; setup binds it once the speech engines exist.
  std::shared_ptr<LateBoundSpeechRecognizer> speech_recognizer;
  std::shared_ptr<LanguageModel> language_model;
  // The downloads' client: the speech model's files (and the updater's, which holds it too).
  std::shared_ptr<HttpsClient> https;
  // Checks for, downloads and installs the program's updates; the shell serves it to the hub.
  std::shared_ptr<Updater> updater;
  // The windows' colour scheme, which the appearance setting chooses.
  std::shared_ptr<ColorScheme> color_scheme;
  // Whether one of the application's own note panels has the keyboard focus; never blocks.
  // Unset means that no note panel exists. The panels are the native layer's, which no
  // make_platform sees: the application's run sets it.
  std::function<bool()> note_panel_has_keyboard_focus;
  // Receives each diagnostic line of the insertion engine; unset sends them to the system log.
  std::function<void(std::string_view line)> log;
};

void install_platform(Platform platform);
// A copy of the installed value (all members empty before the first install).
Platform installed_platform();
// Counts installations (0 before the first), so that one-time set-up can tell a new one.
std::uint64_t platform_installation();

}  // namespace corvane::platform
