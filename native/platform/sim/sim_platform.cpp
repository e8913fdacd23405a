#include "platform/sim/sim_platform.hpp"

#include <memory>
#include <utility>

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
#include "platform/sim/sim_sound_player.hpp"
#include "platform/sim/sim_spell_checker.hpp"
#include "platform/sim/sim_system_permissions.hpp"
#include "platform/sim/sim_updater.hpp"
#include "platform/sim/sim_wake_notice.hpp"

namespace corvane::platform::sim {
namespace {

// The simulated application in front in a simulated run.
constexpr std::int32_t kSimulatedPid = 4000;

// The simulated facilities refer to the clock and to each other; one allocation keeps them all
// together.
struct SimParts {
  explicit SimParts(SimShellOptions options) : shell(std::move(options)) {}
  VirtualClock clock;
  SimShell shell;
  SimAudioInput audio_input{clock};
  SimMeetingAudio meeting_audio{clock};
  SimMainThread main{clock};
  SimBackgroundQueue background{clock};
  SimDesktop desktop{clock, main};
  SimSpellChecker spell_checker;
  SimSoundPlayer sound_player;
  SimLoginItem login_item;
  SimSystemPermissions permissions;
  SimOpener opener;
  SimWakeNotice wake_notice;
  SimLanguageModel language_model;
  SimUpdater updater;
  SimColorScheme color_scheme;
  SimGlobalShortcuts global_shortcuts{shell};
  SimFunctionKeyTap function_key_tap;
  LateBoundSpeechRecognizer speech_recognizer;
};

}  // namespace

Platform make_platform(SimPlatformOptions options) {
  auto parts = std::make_shared<SimParts>(std::move(options.shell));
  if (options.text_field_in_front) {
    parts->desktop.add_application(kSimulatedPid, "Simulated Notes", "sh.zarqo.simulated-notes");
    parts->desktop.set_frontmost(kSimulatedPid);
    parts->desktop.add_field(kSimulatedPid, u"", {0, 0});
  }
  Platform platform;
  platform.clock = std::shared_ptr<Clock>(parts, &parts->clock);
  // The application's threads keep real time beside the simulated devices.
  platform.app_clock = std::shared_ptr<Clock>(&steady_clock(), [](Clock*) {});
  platform.shell = std::shared_ptr<Shell>(parts, &parts->shell);
  platform.audio_input = std::shared_ptr<AudioInput>(parts, &parts->audio_input);
  platform.meeting_audio = std::shared_ptr<MeetingAudio>(parts, &parts->meeting_audio);
  platform.main_thread = std::shared_ptr<MainThread>(parts, &parts->main);
  platform.background = std::shared_ptr<BackgroundQueue>(parts, &parts->background);
  platform.desktop = std::shared_ptr<Desktop>(parts, &parts->desktop);
  platform.spell_checker = std::shared_ptr<SpellChecker>(parts, &parts->spell_checker);
  platform.sound_player = std::shared_ptr<SoundPlayer>(parts, &parts->sound_player);
  platform.login_item = std::shared_ptr<LoginItem>(parts, &parts->login_item);
  platform.permissions = std::shared_ptr<SystemPermissions>(parts, &parts->permissions);
  platform.opener = std::shared_ptr<Opener>(parts, &parts->opener);
  platform.wake_notice = std::shared_ptr<WakeNotice>(parts, &parts->wake_notice);
  platform.language_model = std::shared_ptr<LanguageModel>(parts, &parts->language_model);
  platform.updater = std::shared_ptr<Updater>(parts, &parts->updater);
  platform.color_scheme = std::shared_ptr<ColorScheme>(parts, &parts->color_scheme);
  platform.global_shortcuts = std::shared_ptr<GlobalShortcuts>(parts, &parts->global_shortcuts);
  platform.function_key_tap = std::shared_ptr<FunctionKeyTap>(parts, &parts->function_key_tap);
  platform.speech_recognizer =
      std::shared_ptr<LateBoundSpeechRecognizer>(parts, &parts->speech_recognizer);
  platform.https = std::move(options.https);
  return platform;
}

}  // namespace corvane::platform::sim
