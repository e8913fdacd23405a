/*
 * Builds all the simulated facilities in one shared allocation and hands them out twice, by their
 * simulated types and as the application's Platform value. Each handle points at one part but owns
 * the whole set, so the references between parts stay valid as long as any handle is left.
 */
#include "platform/sim/sim_platform.hpp"

#include <memory>
#include <type_traits>
#include <utility>

namespace corvane::platform::sim {
namespace {

// The simulated application in front in a simulated run.
constexpr std::int32_t kSimulatedPid = 4000;

// The simulated facilities refer to the clock and to each other; one allocation keeps them all
// together.
struct SimParts {
  explicit SimParts(SimShellOptions options) : shell(std::move(options)) {}
  // Members are built in declaration order and destroyed in reverse, so the clock stands before
  // the parts that take it, main before desktop, and shell before global_shortcuts. Moving one
  // ahead of what it refers to would hand it an object not yet constructed.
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

SimPlatform make_platform(SimPlatformOptions options) {
  auto parts = std::make_shared<SimParts>(std::move(options.shell));
  // Without this option the desktop is left as constructed, and a test adds its own applications.
  if (options.text_field_in_front) {
    parts->desktop.add_application(kSimulatedPid, "Simulated Notes", "sh.zarqo.simulated-notes");
    parts->desktop.set_frontmost(kSimulatedPid);
    parts->desktop.add_field(kSimulatedPid, u"", {0, 0});
  }
  // Each part shares the ownership of the whole set.
  auto share = [&parts](auto& part) {
    // The aliasing form of shared_ptr: it points at the member but shares the reference count of
    // parts. A separate owner for a member would try to delete memory inside the allocation.
    return std::shared_ptr<std::remove_reference_t<decltype(part)>>(parts, &part);
  };
  SimPlatform sim;
  sim.clock = share(parts->clock);
  sim.shell = share(parts->shell);
  sim.audio_input = share(parts->audio_input);
  sim.meeting_audio = share(parts->meeting_audio);
  sim.main_thread = share(parts->main);
  sim.background = share(parts->background);
  sim.desktop = share(parts->desktop);
  sim.spell_checker = share(parts->spell_checker);
  sim.sound_player = share(parts->sound_player);
  sim.login_item = share(parts->login_item);
  sim.permissions = share(parts->permissions);
  sim.opener = share(parts->opener);
  sim.wake_notice = share(parts->wake_notice);
  sim.language_model = share(parts->language_model);
  sim.updater = share(parts->updater);
  sim.color_scheme = share(parts->color_scheme);
  sim.global_shortcuts = share(parts->global_shortcuts);
  sim.function_key_tap = share(parts->function_key_tap);

  // These are copies of the handles, not of the facilities, so what a test sets through a typed
  // member is what the application sees.
  Platform& platform = sim.platform;
  platform.clock = sim.clock;
  platform.loop = sim.shell;
  platform.windows = sim.shell;
  platform.menus = sim.shell;
  platform.audio_input = sim.audio_input;
  platform.meeting_audio = sim.meeting_audio;
  platform.main_thread = sim.main_thread;
  platform.background = sim.background;
  platform.desktop = sim.desktop;
  platform.spell_checker = sim.spell_checker;
  platform.sound_player = sim.sound_player;
  platform.login_item = sim.login_item;
  platform.permissions = sim.permissions;
  platform.opener = sim.opener;
  platform.wake_notice = sim.wake_notice;
  platform.language_model = sim.language_model;
  platform.updater = sim.updater;
  platform.color_scheme = sim.color_scheme;
  platform.global_shortcuts = sim.global_shortcuts;
  platform.function_key_tap = sim.function_key_tap;
  // Reachable only through the platform value, as SimPlatform has no typed member for it.
  platform.speech_recognizer = share(parts->speech_recognizer);
  // Comes from the caller, not from the parts, and stays null when none was given.
  platform.https = std::move(options.https);
  return sim;
}

}  // namespace corvane::platform::sim
