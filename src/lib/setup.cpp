#include "lib/setup.hpp"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

#include "app_context/service_lookups.hpp"
#include "audio/devices.hpp"
#include "audio/level_events.hpp"
#include "audio/recorder.hpp"
#include "dictation/app_events.hpp"
#include "dictation/control_thread.hpp"
#include "dictation/coordinator.hpp"
#include "dictation/event_sink.hpp"
#include "dictation/practice_registry.hpp"
#include "dictation/registry_speech_models.hpp"
#include "dictation/watchers.hpp"
#include "editor_insertion/editor_replies.hpp"
#include "editor_insertion/insertion_context.hpp"
#include "error.hpp"
#include "history/retained_audio.hpp"
#include "lib/menus.hpp"
#include "lib/notetaker_setup.hpp"
#include "lib/temporary_audio.hpp"
#include "native_bar/actions.hpp"
#include "native_bar/bar_state.hpp"
#include "native_bar/toggle.hpp"
#include "permissions/permissions.hpp"
#include "platform/platform.hpp"
#include "settings/store.hpp"
#include "settings/write_lock.hpp"
#include "settings_update/update.hpp"
#include "shortcut/cancel_key.hpp"
#include "shortcut/controller.hpp"
#include "shortcut/function_key.hpp"
#include "shortcut/registration.hpp"
#include "shortcut/tap.hpp"
#include "store/database.hpp"
#include "timing.hpp"
#include "transcription/registry.hpp"
#include "ultra_speech/engine.hpp"
#include "ultra_speech/worker_speech_recognizer.hpp"
#include "windows/creation.hpp"
#include "windows/hub.hpp"
#include "zarqo/insertion.h"
#include "zarqo/text_correction.h"

namespace corvane::lib {
namespace {

using SetupResult = expected<void, std::string>;

// What the steps build and hand on to the later steps.
struct Setup {
  Setup(app_context::AppHandle& handle, SetupOptions setup_options)
      : app(handle), options(std::move(setup_options)) {}

  app_context::AppHandle& app;
  SetupOptions options;
  // The application's own timers and waits: the process's real time on every platform, also
  // where the desktop is simulated (platform.hpp).
  Clock& clock = steady_clock();
  std::filesystem::path data_dir;
  std::shared_ptr<store::Repository> repository;
  settings::AppSettings settings;
  std::filesystem::path temporary_audio;
  std::shared_ptr<std::atomic<bool>> microphone_in_use;
  std::shared_ptr<audio::AudioRecorder> recorder;
  std::shared_ptr<audio::MicrophoneCheck> microphone_check;
  std::filesystem::path resource_dir;
  std::shared_ptr<model_store::ModelStore> model_store;
  std::shared_ptr<transcription::SpeechModelRegistry> speech_models;
  std::shared_ptr<dictation::PracticeRegistry> practice;
  std::shared_ptr<editor_insertion::EditorReplies> replies;
  std::shared_ptr<dictation::DictationCoordinator> coordinator;
  std::shared_ptr<dictation::ControlThread> control;
  std::shared_ptr<shortcut::ShortcutController> shortcut_controller;
  std::shared_ptr<shortcut::ShortcutRuntime> shortcut_runtime;
  bool function_key_tap_running = false;
  std::shared_ptr<notetaker::NotetakerCoordinator> notetaker;
};

// Watching the system's wake for the life of the run: stops the notice when it goes.
struct WakeObservation {
  explicit WakeObservation(std::shared_ptr<platform::WakeNotice> watched)
      : notice(std::move(watched)) {}
  WakeObservation(const WakeObservation&) = delete;
  WakeObservation& operator=(const WakeObservation&) = delete;
  ~WakeObservation() { notice->stop(); }
  const std::shared_ptr<platform::WakeNotice> notice;
};

SetupResult open_database(Setup& s) {
  auto data_dir = s.app.platform.loop->app_data_dir();
  if (!data_dir) return unexpected(data_dir.error().message);
  s.data_dir = std::move(*data_dir);
  auto repository = store::open_application_database(s.data_dir);
  if (!repository) return unexpected(std::move(repository.error()));
  s.repository = std::make_shared<store::Repository>(std::move(*repository));
  // A sweep failure is reported and the start goes on: one file that cannot be removed must not
  // keep the application from starting.
  history::remove_orphaned_audio_at_startup(*s.repository);
  return {};
}

SetupResult load_settings(Setup& s) {
  auto loaded = settings::load_app_settings(*s.repository);
  if (!loaded) return unexpected(std::string(loaded.error().display()));
  s.settings = std::move(*loaded);
  settings::apply_appearance(s.app.platform, s.settings.appearance);
  return {};
}

void register_global_shortcut(Setup& s) {
  const std::shared_ptr<platform::GlobalShortcuts>& shortcuts = s.app.platform.global_shortcuts;
  s.shortcut_controller = std::make_shared<shortcut::ShortcutController>();
  shortcut::set_shortcut_mode(*s.shortcut_controller, s.settings);
  s.shortcut_runtime = std::make_shared<shortcut::ShortcutRuntime>();
  s.shortcut_runtime->function_key_enabled = shortcut::is_function_key(s.settings.shortcut);
  shortcuts->set_handler(
      [app = &s.app, controller = s.shortcut_controller](
          const platform::Accelerator&, platform::GlobalShortcuts::KeyState state) {
        shortcut::global_shortcut_handler(*app, *controller, state);
      });
  // Managed at once, so that it goes with the services after the loop.
  s.app.services.manage(shortcuts);
  // A combination that another application holds (a window manager's own Alt+Space) is no reason
  // not to start: the tray and the bar still dictate, and the hub and onboarding tell the user to
  // record another shortcut, whose registration then takes effect at once.
  auto registered = shortcut::register_shortcut(*shortcuts, s.settings.shortcut);
  if (!registered) {
    std::fprintf(stderr, "[shortcut] %s: dictation has no shortcut until another is chosen\n",
                 registered.error().c_str());
  }
}

SetupResult create_audio_capture(Setup& s) {
  auto folder = empty_temporary_audio_folder(s.data_dir);
  if (!folder) return unexpected(std::string(folder.error().display()));
  s.temporary_audio = std::move(*folder);
  // Shared with the meeting recorder once it exists: whoever claims it first has the microphone.
  s.microphone_in_use = std::make_shared<std::atomic<bool>>(false);
  // Each reading also goes to the bar, which only posts it to the main thread.
  auto levels = std::make_shared<audio::LevelEvents>(
      s.app.events,
      [app = &s.app](float rms, float peak) { native_bar::forward_bar_level(*app, rms, peak); });
  s.recorder =
      std::make_shared<audio::AudioRecorder>(*s.app.platform.audio_input, s.temporary_audio,
                                             audio::level_listener(std::move(levels)), s.clock);
  s.recorder->share_microphone_flag(s.microphone_in_use);
  // The check works on the recorder it was made with, so it keeps that recorder alive.
  s.microphone_check = std::shared_ptr<audio::MicrophoneCheck>(
      new audio::MicrophoneCheck(*s.recorder),
      [recorder = s.recorder](audio::MicrophoneCheck* check) { delete check; });
  return {};
}

SetupResult create_speech_engines(Setup& s) {
  auto resource_dir = s.app.platform.loop->resource_dir();
  if (!resource_dir) return unexpected(resource_dir.error().message);
  s.resource_dir = std::move(*resource_dir);
  // The downloads go through the platform's client unless the options bring a fetcher or client.
  if (!s.options.model_store.https_client) {
    s.options.model_store.https_client = s.app.platform.https;
  }
  s.model_store = std::make_shared<model_store::ModelStore>(
      s.data_dir / "models", s.resource_dir / "models" / model_store::kModelDirectoryName,
      std::move(s.options.model_store));
  s.app.services.manage(s.model_store);

  Clock& clock = s.clock;
  std::vector<std::unique_ptr<transcription::SpeechEngine>> engines;
  engines.push_back(
      std::make_unique<ultra_speech::UltraSpeechEngine>(s.resource_dir, s.model_store, clock));
  s.speech_models = std::make_shared<transcription::SpeechModelRegistry>(
      std::move(engines), transcription::kUltraModelId);
  s.speech_models->apply_language_settings(s.settings.language.language,
                                           s.settings.saved_languages);
  // The meetings' recogniser, which the platform holds from the start, is bound to an engine of
  // its own over the same store, which never installs the model (the dictation's engine does). A
  // recogniser bound already keeps what it has.
  if (const auto& meetings = s.app.platform.speech_recognizer; meetings && !meetings->bound()) {
    meetings->bind(
        ultra_speech::new_worker_speech_recognizer(s.resource_dir, s.model_store, clock));
  }
  return {};
}

void create_dictation(Setup& s) {
  s.practice = std::make_shared<dictation::PracticeRegistry>(s.clock);
  s.replies = std::make_shared<editor_insertion::EditorReplies>();
  s.app.services.manage(s.replies);

  auto insertion =
      std::make_shared<editor_insertion::InsertionContext>(s.app.insertion_host, s.replies);
  // The bar and the cancel key follow every phase change; a start that could not be performed
  // frees the shortcut, and one that an error refused brings the hub with the error's notice to
  // the front.
  shortcut::handle_cancel_key(s.app, s.shortcut_controller, *s.app.platform.global_shortcuts);
  dictation::DictationHooks hooks;
  hooks.release_shortcut_state = [app = &s.app] { shortcut::release_shortcut_state(*app); };
  hooks.show_standing_error = [app = &s.app] { windows::show_hub(*app); };
  hooks.refresh_bar_visibility = [app = &s.app] { native_bar::refresh_bar_visibility(*app); };
  hooks.sync_native_bar = [app = &s.app] { native_bar::sync_native_bar(*app); };
  hooks.follow_recording = [app = &s.app] { shortcut::follow_recording(*app); };
  auto listener = std::make_shared<dictation::DictationEventSink>(
      std::make_shared<dictation::AppDictationEvents>(s.app.events, s.app.services,
                                                      std::move(hooks)));
  s.coordinator = std::make_shared<dictation::DictationCoordinator>(
      s.recorder, std::make_shared<dictation::RegistrySpeechModels>(s.speech_models, s.clock),
      *s.repository, std::move(insertion), std::move(listener), s.practice,
      // A cancel during transcription also gives up the on-device correction.
      [] { zarqo_text_cancel(); });
  const auto spawner = dictation::blocking_spawner(s.app.runtime);
  dictation::install_capture_failure_handler(s.coordinator, s.recorder, spawner);
  dictation::install_length_limit_handler(s.coordinator, s.recorder, spawner,
                                          dictation::pipeline_handoff(s.coordinator, spawner));
  // The shortcut's, the bar's and the tray's gestures; its thread starts with the first one.
  s.control = dictation::make_control_thread(s.app);
}

void create_notetaker(Setup& s) {
  NotetakerBarHooks bar;
  bar.sync_native_bar = [app = &s.app] { native_bar::sync_native_bar(*app); };
  bar.refresh_bar_visibility = [app = &s.app] { native_bar::refresh_bar_visibility(*app); };
  s.notetaker =
      start_notetaker(s.app, *s.repository, s.data_dir, s.microphone_in_use, std::move(bar));
}

void manage_services(Setup& s) {
  // The note-taker's coordinator ("coordinator" of its commands) and its part in a quit.
  s.app.services.manage(s.notetaker);
  s.app.services.manage(new_notetaker_quit_stop(s.notetaker));
  s.app.services.manage(s.repository);
  s.app.services.manage(s.recorder);
  s.app.services.manage(s.microphone_check);
  s.app.services.manage(s.speech_models);
  s.app.services.manage(s.coordinator);
  s.app.services.manage(s.practice);
  s.app.services.manage(s.control);
  s.app.services.manage(std::make_shared<settings::SettingsWriteLock>());
  s.app.services.manage(s.shortcut_controller);
  s.app.services.manage(s.shortcut_runtime);
}

// The shortcut event thread, the function-key monitor and tap, and the wake observer.
void start_shortcut_watchers(Setup& s) {
  auto events = std::make_shared<shortcut::ShortcutEventThread>(
      s.app, s.shortcut_controller, s.shortcut_runtime, s.clock,
      [app = &s.app] { native_bar::sync_native_bar(*app); });
  s.app.services.manage(events);
  s.app.services.manage(s.app.platform.function_key_tap);
  auto tapper =
      std::make_shared<shortcut::FunctionKeyTapper>(*s.app.platform.function_key_tap, s.clock);
  s.app.services.manage(tapper);
  s.function_key_tap_running = tapper->install_function_key_monitor(
      [weak = std::weak_ptr<shortcut::ShortcutEventThread>(events)](std::uint8_t key_state) {
        if (auto thread = weak.lock()) thread->send_function_key_event(key_state);
      },
      [runtime = s.shortcut_runtime] { return shortcut::should_swallow_function_key(*runtime); });
  // The hooks outlive the services: they hold the tapper weakly.
  std::weak_ptr<shortcut::FunctionKeyTapper> weak_tapper = tapper;
  s.app.hooks.rearm_function_key_tap = [weak_tapper] {
    if (auto live = weak_tapper.lock()) live->rearm_function_key_tap();
  };
  s.app.hooks.remove_keyboard_monitor = [weak_tapper] {
    if (auto live = weak_tapper.lock()) live->remove_keyboard_monitor();
  };
  s.app.hooks.toggle_dictation = [app = &s.app] { native_bar::toggle_dictation(*app); };
  s.app.hooks.sync_native_bar = [app = &s.app] { native_bar::sync_native_bar(*app); };

  if (!s.app.platform.wake_notice) return;  // a platform without a wake notice
  auto wake = std::make_shared<WakeObservation>(s.app.platform.wake_notice);
  // The notice's thread hands the wake to the main thread.
  (void)wake->notice->start([app = &s.app] {
    (void)app->platform.loop->post([app] { shortcut::on_system_wake(*app); });
  });
  s.app.services.manage(wake);
}

// With the function key as the shortcut and no tap running: the missing permission is asked
// for and the tap retried.
void retry_function_key_tap(Setup& s) {
  if (!shortcut::is_function_key(s.settings.shortcut) || s.function_key_tap_running) return;
  // Where the key never reaches the application, asking for a permission (which turns the
  // desktop's accessibility on) cannot help; the pages say the key is not available here.
  if (!shortcut::function_key_reachable(s.app.platform)) return;
  permissions::prompt_missing_permission(s.app.platform);
  if (auto tapper = app_context::lookup_function_key_tapper(s.app.services)) {
    tapper->spawn_function_key_tap_retry();
  }
}

// The native bar view in the bar's window, made a managed service with its panel.
SetupResult install_bar(Setup& s) {
  if (!s.options.make_bar_panel) return {};
  std::shared_ptr<ZQVellothBarPanel> panel = s.options.make_bar_panel(s.app.platform);
  auto installed = native_bar::install_native_bar(s.app, panel.get(), panel);
  if (!installed) return unexpected(std::move(installed.error()));
  s.app.services.manage(std::move(*installed));
  return {};
}

SetupResult create_windows(Setup& s) {
  if (auto made = windows::create_windows(s.app); !made) return made;
  if (auto made = install_bar(s); !made) return made;
  // With the windows and the bar in place, the bar shows the current state.
  native_bar::refresh_bar_visibility(s.app);
  native_bar::sync_native_bar(s.app);
  return {};
}

// What a failed start-up preparation says on standard error.
std::string_view preparation_failure_reason(const model_store::ModelStore& store, ErrorCode code) {
  if (!store.has_source()) {
    return "this build carries no speech model and cannot download one (see the README on "
           "building with the published model files)";
  }
  switch (code) {
    case ErrorCode::model_download:
      return "the model could not be downloaded";
    case ErrorCode::model_integrity:
      return "the model files did not verify";
    case ErrorCode::model_load:
      return "the speech worker could not load the model";
    case ErrorCode::disk_full:
      return "the disk is full";
    default:
      return "the speech engine failed";
  }
}

// Prepares the selected engine in the background, so the first dictation finds it ready; the
// model status tells the pages how it went, and a failure is one line on standard error.
void start_startup_prepare(Setup& s) {
  (void)s.app.runtime.spawn_blocking(
      [speech_models = s.speech_models, store = s.model_store, app = &s.app] {
        timing::Span span("startup_prepare");
        if (auto prepared = speech_models->prepare_selected_engine(); !prepared) {
          std::fprintf(stderr, "Corvane: the speech model is not ready: %s (%s)\n",
                       std::string(preparation_failure_reason(*store, prepared.error())).c_str(),
                       std::string(error_code_name(prepared.error())).c_str());
        }
        span.finish();
        // A ready model brings the bar up.
        native_bar::refresh_bar_visibility(*app);
        native_bar::sync_native_bar(*app);
      });
}

SetupResult install_menus(Setup& s) {
  if (auto menu = install_app_menu(s.app); !menu) return unexpected(menu.error().message);
  if (auto tray = install_tray(s.app); !tray) return unexpected(tray.error().message);
  return {};
}

}  // namespace

expected<void, std::string> setup_app(app_context::AppHandle& app,
                                      std::shared_ptr<events::EventRegistry> registry,
                                      SetupOptions options) {
  // Both key facilities come with the platform: a platform made without one is a fault of its
  // making, not a run to start with keys that do nothing.
  if (!app.platform.global_shortcuts) {
    return unexpected(std::string("the platform has no hot keys"));
  }
  if (!app.platform.function_key_tap) {
    return unexpected(std::string("the platform has no function-key tap"));
  }
  if (!app.platform.audio_input) {
    return unexpected(std::string("the platform has no audio input"));
  }
  Setup s(app, std::move(options));

  zarqo_insertion_initialize();
  // No menu bar of its own until the hub is shown.
  (void)app.platform.windows->set_activation_policy(platform::ActivationPolicy::accessory);
  // Mounted before any window exists, so that emitters find events by their payload type.
  app.services.manage(std::move(registry));

  if (auto step = open_database(s); !step) return step;
  if (auto step = load_settings(s); !step) return step;
  register_global_shortcut(s);
  if (auto step = create_audio_capture(s); !step) return step;
  if (auto step = create_speech_engines(s); !step) return step;
  create_dictation(s);
  create_notetaker(s);
  manage_services(s);
  start_shortcut_watchers(s);
  if (auto step = create_windows(s); !step) return step;
  recover_notetaker_chunks(s.app, s.notetaker);
  start_startup_prepare(s);
  if (auto step = install_menus(s); !step) return step;
  retry_function_key_tap(s);
  return {};
}

}  // namespace corvane::lib
