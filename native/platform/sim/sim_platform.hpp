// The platform of a simulated run (the "--simulated" argument, end-to-end tests) and the value
// every test starts from: the simulated shell, audio devices (none), a meeting capture that
// delivers nothing, sounds, login item, permissions, opener, wake notice, language model, updater
// (no update until a test offers one), hot keys and function-key tap, the desktop with its main
// thread, background queue and spell checker (no application until a test adds one), and the
// meetings' recogniser (unbound until setup binds it), over one virtual clock that nothing in such
// a run moves on but the insertion's own waits. The application's timers keep real time
// (platform.hpp).
//
// make_platform hands out the value the application takes together with the same simulated
// facilities by their own types, so that a test drives them without a cast; it replaces in the
// value what it drives instead.
#pragma once

#include <memory>

#include "base/clock.hpp"
#include "platform/https_client.hpp"
#include "platform/platform.hpp"
#include "platform/sim/sim_audio_input.hpp"
#include "platform/sim/sim_color_scheme.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "platform/sim/sim_function_key_tap.hpp"
#include "platform/sim/sim_global_shortcuts.hpp"
#include "platform/sim/sim_language_model.hpp"
#include "platform/sim/sim_login_item.hpp"
#include "platform/sim/sim_main_thread.hpp"
#include "platform/sim/sim_meeting_audio.hpp"
#include "platform/sim/sim_opener.hpp"
#include "platform/sim/sim_shell.hpp"
#include "platform/sim/sim_sound_player.hpp"
#include "platform/sim/sim_spell_checker.hpp"
#include "platform/sim/sim_system_permissions.hpp"
#include "platform/sim/sim_updater.hpp"
#include "platform/sim/sim_wake_notice.hpp"

namespace corvane::platform::sim {

struct SimPlatformOptions {
  SimShellOptions shell;
  // The downloads' client; none unless given (a simulated run downloads from the network).
  std::shared_ptr<HttpsClient> https;
  // One application in front of the desktop, "Simulated Notes", with an empty text field that
  // receives the dictations: what a simulated run shows.
  bool text_field_in_front = false;
};

// One simulated platform. `platform` holds every facility as the application sees it; the other
// members are the same objects by their simulated types (the shell is the value's loop, windows
// and menus at once). Every one shares the lifetime of the whole set, so any one of them may be
// kept alone, and a member of `platform` that a test replaces leaves its typed one working.
struct SimPlatform {
  Platform platform;
  std::shared_ptr<VirtualClock> clock;
  std::shared_ptr<SimShell> shell;
  std::shared_ptr<SimAudioInput> audio_input;
  std::shared_ptr<SimMeetingAudio> meeting_audio;
  std::shared_ptr<SimMainThread> main_thread;
  std::shared_ptr<SimBackgroundQueue> background;
  std::shared_ptr<SimDesktop> desktop;
  std::shared_ptr<SimSpellChecker> spell_checker;
  std::shared_ptr<SimSoundPlayer> sound_player;
  std::shared_ptr<SimLoginItem> login_item;
  std::shared_ptr<SimSystemPermissions> permissions;
  std::shared_ptr<SimOpener> opener;
  std::shared_ptr<SimWakeNotice> wake_notice;
  std::shared_ptr<SimLanguageModel> language_model;
  std::shared_ptr<SimUpdater> updater;
  std::shared_ptr<SimColorScheme> color_scheme;
  std::shared_ptr<SimGlobalShortcuts> global_shortcuts;
  std::shared_ptr<SimFunctionKeyTap> function_key_tap;
};

SimPlatform make_platform(SimPlatformOptions options = {});

}  // namespace corvane::platform::sim
