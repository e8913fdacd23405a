/*
 * Turns the bar's control codes into work on the application's services. bar_action_callback
 * converts a code and sends it through the channel in CallbackContext; run_ui_action_thread
 * receives it and carry_out dispatches it. Dictation cancel and accept and the meeting actions go
 * on to the blocking pool, so carry_out returns before they are done; the others are called right
 * on the action thread. Services are looked up anew for an action, and one that is missing usually
 * ends it quietly. install_native_bar ties the parts together in the order channel, context, view,
 * thread.
 */
#include "native_bar/actions.hpp"

#include <thread>
#include <utility>

#include "app_context/service_lookups.hpp"
#include "base/clock.hpp"
#include "base/threads.hpp"
#include "dictation/cancel.hpp"
#include "dictation/coordinator.hpp"
#include "dictation/pipeline.hpp"
#include "events/emitter.hpp"
#include "native_bar/toggle.hpp"
#include "notetaker/coordinator.hpp"
#include "notetaker/recording.hpp"
#include "notetaker/store.hpp"
#include "runtime/runtime.hpp"
#include "settings/store.hpp"
#include "settings/write_lock.hpp"
#include "shortcut/controller.hpp"
#include "shortcut/function_key.hpp"
#include "transcription/registry.hpp"
#include "unicode/utf8.hpp"
#include "windows/close_handshake.hpp"
#include "windows/close_states.hpp"
#include "windows/hub.hpp"
#include "windows/panels.hpp"

namespace corvane::native_bar {
namespace {

using Channel = Mailbox<BarAction>;

// What the bar hands back with every action: the sending end of the channel. Letting it go
// closes the channel, which ends the UI action thread; the thread is joined here unless the
// last reference goes on that thread itself.
class CallbackContext {
 public:
  explicit CallbackContext(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
  ~CallbackContext() {
    // The close has to come before thread_ is destroyed: the jthread destructor joins, and the
    // loop in run_ui_action_thread takes no stop token, so only the closed channel gets it to
    // return. A thread cannot join itself, hence the detach.
    channel_->close();
    if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
  }
  CallbackContext(const CallbackContext&) = delete;
  CallbackContext& operator=(const CallbackContext&) = delete;

  void send(BarAction action) { (void)channel_->send(std::move(action)); }
  void keep(std::jthread thread) { thread_ = std::move(thread); }

 private:
  std::shared_ptr<Channel> channel_;
  std::jthread thread_;
};

void run_ui_action_thread(app_context::AppHandle app, const std::shared_ptr<Channel>& channel) {
  BarAction action;
  while (channel->receive(&action) == Channel::Status::message) {
    carry_out(app, action);
  }
}

bool dictation_under_way(const dictation::DictationPhase& phase) {
  auto status = dictation::status_of(phase);
  return status == dictation::PhaseStatus::recording ||
         status == dictation::PhaseStatus::transcribing ||
         status == dictation::PhaseStatus::inserting;
}

// The language after the current one in the saved list, wrapping; the first for auto; the
// second (modulo the length) when the current one is not in the list.
std::string next_language(const settings::AppSettings& s) {
  // Needs a non-empty list, which change_language checks. With en, de, fr saved: fr is at index 2,
  // and (2 + 1) % 3 = 0 gives en; es, not saved, gives saved[1], which is de. With a single entry
  // 1 % 1 = 0 picks that one.
  const auto& saved = s.saved_languages;
  if (s.language.is_auto()) return saved.front();
  for (std::size_t i = 0; i < saved.size(); ++i) {
    if (saved[i] == *s.language.language) return saved[(i + 1) % saved.size()];
  }
  return saved[1 % saved.size()];
}

// Every stop leaves the settings as they were; nothing is reported.
void change_language(app_context::AppHandle& app, const BarAction& action) {
  auto coordinator = app_context::lookup_dictation_coordinator(app.services);
  if (!coordinator || dictation_under_way(dictation::snapshot(*coordinator).phase)) return;
  auto repository = app_context::lookup_repository(app.services);
  auto write_lock = app_context::lookup_settings_write_lock(app.services);
  if (!repository || !write_lock) return;
  {
    // The lock spans load, change and save, so that another holder's write cannot fall between
    // them and be overwritten by this older copy.
    auto held = write_lock->lock.lock();
    if (!held) return;
    auto loaded = settings::load_app_settings(*repository);
    if (!loaded || loaded->saved_languages.empty()) return;
    std::string code;
    if (action.kind == BarActionKind::next_language) {
      code = next_language(*loaded);
    } else {
      bool listed = false;
      for (const auto& saved : loaded->saved_languages) listed = listed || saved == action.language;
      if (!listed) return;
      code = action.language;
    }
    loaded->language = settings::LanguageChoice::specific(code);
    // The registry hears of the language only after it is saved; on a failed save the function
    // returns with both registry and bar unchanged.
    if (!settings::save_app_settings(*repository, *loaded)) return;
    // The selected engine is prepared when it is next used.
    if (auto registry = app_context::lookup_transcriber(app.services)) {
      registry->apply_language_settings(loaded->language.language, loaded->saved_languages);
    }
  }
  sync_native_bar(app);
}

void reset_function_key(app_context::AppHandle& app) {
  if (auto runtime = app_context::lookup_shortcut_runtime(app.services)) {
    (void)shortcut::reset_function_key_state(*runtime);
  }
}

// Hands the job the dictation coordinator on a pool thread, so the UI action thread does not wait
// for it. The job is copied into a non-mutable lambda, so it must be callable as const; its result
// is dropped. Without a coordinator nothing is queued.
template <class Job>
void on_blocking_pool(app_context::AppHandle& app, Job job) {
  auto coordinator = app_context::lookup_dictation_coordinator(app.services);
  if (!coordinator) return;
  (void)app.runtime.spawn_blocking([coordinator, job] { (void)job(*coordinator); });
}

void cancel_recording(app_context::AppHandle& app) {
  reset_function_key(app);
  if (auto controller = app_context::lookup_shortcut_controller(app.services)) {
    // Both flags are cleared whatever the mode, but only when the shortcut counts as active. The
    // cancel below does not depend on them: it goes ahead even without a controller or with its
    // lock unavailable.
    if (auto flags = controller->flags.lock(); flags && (*flags)->active) {
      (*flags)->active = false;
      (*flags)->pressed = false;
    }
  }
  on_blocking_pool(app, [](dictation::DictationCoordinator& c) { return dictation::cancel(c); });
}

// As a release of the shortcut: in toggle mode the press ends; in hold mode a held press ends
// the dictation it started.
void accept_recording(app_context::AppHandle& app) {
  reset_function_key(app);
  if (auto controller = app_context::lookup_shortcut_controller(app.services)) {
    if (auto flags = controller->flags.lock()) {
      // Toggle mode leaves `active` untouched; hold mode changes nothing unless the shortcut is
      // pressed. The finish below is requested whichever branch is taken.
      if ((*flags)->toggle_mode) {
        (*flags)->pressed = false;
      } else if ((*flags)->pressed) {
        (*flags)->active = false;
        (*flags)->pressed = false;
      }
    }
  }
  on_blocking_pool(
      app, [](dictation::DictationCoordinator& c) { return dictation::finish_recording(c); });
}

// The payload of "notetaker://action-error": the failed action's code.
struct NotetakerActionErrorEvent {
  static constexpr std::string_view kPayloadType = "NotetakerActionErrorEvent";
  notetaker::NotetakerError error = notetaker::NotetakerError::storage;
};
void write_value(json::Writer& w, const NotetakerActionErrorEvent& event) {
  notetaker::write_value(w, event.error);
}

// An empty result has two meanings, so callers test `failure` first: set to busy, the state lock
// could not be taken; left a success, no note is current. The id is copied out while the lock is
// held.
std::optional<std::string> current_note_id(notetaker::NotetakerCoordinator& coordinator,
                                           notetaker::NotetakerResult<void>& failure) {
  PoisonableLock lock(coordinator.meeting_state_lock);
  if (!lock) {
    failure = unexpected(notetaker::NotetakerError::busy);
    return std::nullopt;
  }
  return coordinator.meeting_state.note_id;
}

// The current note, or a new one made current, under the operation lock.
notetaker::NotetakerResult<void> open_current_note(notetaker::NotetakerCoordinator& c) {
  // Held from the look-up to the selection, so that two calls cannot both find no current note and
  // create one each. current_note_id takes the meeting state lock inside it and lets it go before
  // any note is loaded or created.
  PoisonableLock operation(c.operation_lock);
  if (!operation) return unexpected(notetaker::NotetakerError::busy);
  notetaker::NotetakerResult<void> failure;
  std::optional<std::string> id = current_note_id(c, failure);
  if (!failure) return failure;
  if (id) {
    // Loading only proves that the current note can still be read; its content is dropped. When it
    // cannot, the error is returned and no new note replaces it.
    auto note = notetaker::load_note(c.repository, *id);
    if (!note) return unexpected(note.error());
    return {};
  }
  auto note = notetaker::create_note(c.repository);
  if (!note) return unexpected(note.error());
  auto selected = notetaker::select_note(c, note->id);
  if (!selected) return unexpected(selected.error());
  return {};
}

notetaker::NotetakerResult<void> resume_current_note(
    const std::shared_ptr<notetaker::NotetakerCoordinator>& c) {
  notetaker::NotetakerResult<void> failure;
  std::optional<std::string> id = current_note_id(*c, failure);
  if (!failure) return failure;
  // Unlike opening, resuming does not create a note: without a current one it fails with
  // not_found. The capture starts with the state lock already released.
  if (!id) return unexpected(notetaker::NotetakerError::not_found);
  auto started = notetaker::start_capture(c, *id);
  if (!started) return unexpected(started.error());
  return {};
}

notetaker::NotetakerResult<void> end_meeting(notetaker::NotetakerCoordinator& c,
                                             notetaker::NotetakerPhase target) {
  auto ended = notetaker::end_capture(c, target);
  if (!ended) return unexpected(ended.error());
  return {};
}

// A meeting action of the bar, on the blocking pool (a start waits for the locale). The bar
// hears of success through the state updates; a failure is told to every page and brings the
// notetaker window up, where the user sees it.
void run_notetaker_action(app_context::AppHandle& app,
                          const std::shared_ptr<notetaker::NotetakerCoordinator>& coordinator,
                          BarActionKind kind) {
  notetaker::NotetakerResult<void> done;
  switch (kind) {
    case BarActionKind::open_notetaker_note:
      done = open_current_note(*coordinator);
      if (done) windows::show_notetaker_panel(app);
      break;
    case BarActionKind::pause_meeting:
      done = end_meeting(*coordinator, notetaker::NotetakerPhase::paused);
      break;
    case BarActionKind::stop_meeting:
      // Also what takes a "Needs attention" away when nothing is recording any more.
      if (auto stopped = notetaker::stop_or_dismiss(*coordinator); !stopped) {
        done = unexpected(stopped.error());
      }
      break;
    case BarActionKind::resume_meeting:
      done = resume_current_note(coordinator);
      break;
    default:
      return;
  }
  if (done) return;
  (void)app.events.emit_typed(NotetakerActionErrorEvent{done.error()});
  windows::show_notetaker_panel(app);
}

void show_scratchpad_panel(app_context::AppHandle& app) {
  auto panels = app_context::lookup_panels(app.services);
  auto panel = panels ? panels->lookup("scratchpad") : nullptr;
  if (!panel) return;
  panel->set_level(platform::WindowLevel::floating);
  panel->show_and_make_key();
}

}  // namespace

std::optional<BarAction> bar_action_from_code(std::uint32_t code, const char* payload) {
  // The check comes before the cast and takes the resume code as the highest one: an action
  // numbered above it is dropped until this bound moves too.
  if (code == 0 || code == ZARQO_BAR_ACTION_NONE || code > ZARQO_BAR_ACTION_RESUME_MEETING) {
    return std::nullopt;
  }
  BarAction action{static_cast<BarActionKind>(code), {}};
  if (action.kind == BarActionKind::select_language) {
    // The payload is copied into the action, so the bar's string need not outlive the callback.
    // Other kinds ignore it.
    if (!payload) return std::nullopt;
    action.language = unicode::to_valid_utf8(payload);
  }
  return action;
}

void bar_action_callback(std::uint32_t code, const char* payload, void* context) {
  auto action = bar_action_from_code(code, payload);
  if (!action || !context) return;
  static_cast<CallbackContext*>(context)->send(std::move(*action));
}

expected<std::shared_ptr<BarState>, std::string> install_native_bar(
    app_context::AppHandle app, ZQVellothBarPanel* panel, std::shared_ptr<void> panel_owner) {
  auto channel = std::make_shared<Channel>();
  // The thread starts only once the view is in place, so a refusal leaves nothing running.
  auto context = std::make_shared<CallbackContext>(channel);
  // The view gets a bare pointer, which holds no reference, so the shared context must outlive the
  // view. BarState sees to that by taking the context and releasing it after the view is
  // destroyed.
  ZQVellothBarController* controller =
      zarqo_velloth_bar_install(panel, bar_action_callback, context.get());
  if (!controller) return unexpected(std::string("GTK did not install the Velloth bar view"));
  // The thread shares the channel, not the context. A reference to the context would keep the
  // channel open from the very thread that waits for its closing, and the loop would not end.
  std::jthread thread = threads::start_named_thread(
      "velloth-ui-actions", [app, channel] { run_ui_action_thread(app, channel); });
  context->keep(std::move(thread));
  return std::make_shared<BarState>(app, controller, std::move(context), std::move(panel_owner));
}

void carry_out(app_context::AppHandle& app, const BarAction& action) {
  switch (action.kind) {
    case BarActionKind::next_language:
    case BarActionKind::select_language:
      change_language(app, action);
      break;
    case BarActionKind::toggle_dictation:
      toggle_dictation(app);
      break;
    case BarActionKind::cancel_recording:
      cancel_recording(app);
      break;
    case BarActionKind::accept_recording:
      accept_recording(app);
      break;
    case BarActionKind::hub_language_settings:
      windows::open_hub_settings(app, true);
      break;
    case BarActionKind::toggle_scratchpad:
      toggle_scratchpad(app);
      break;
    case BarActionKind::open_notetaker_note:
    case BarActionKind::pause_meeting:
    case BarActionKind::stop_meeting:
    case BarActionKind::resume_meeting:
      // The pool task gets its own copies of the handle, the coordinator and the kind, since
      // `action` is a reference to the variable the receive loop reuses for the next message.
      if (auto coordinator = app_context::lookup_notetaker_coordinator(app.services)) {
        (void)app.runtime.spawn_blocking([app, coordinator, kind = action.kind]() mutable {
          run_notetaker_action(app, coordinator, kind);
        });
      }
      break;
  }
}

void toggle_scratchpad(app_context::AppHandle& app) {
  if (!app.platform.windows->has_window("scratchpad")) return;
  // Visibility that cannot be determined counts as hidden, so the scratchpad is then shown rather
  // than asked to close.
  if (app.platform.windows->window_visible("scratchpad").value_or(false)) {
    windows::request_scratchpad_close(app, false);
    return;
  }
  if (auto notetaker = app_context::lookup_notetaker_window(app.services)) {
    if (notetaker->exit_approved) return;
    // The id is copied out so that cancel_pending_close runs after the close state's guard is
    // released.
    std::optional<std::uint64_t> pending;
    if (auto close = notetaker->close.lock(); close && (*close)->pending) {
      pending = (*close)->request_id;
    }
    if (pending) windows::cancel_pending_close(app, *pending);
  }
  if (auto scratchpad = app_context::lookup_scratchpad_window(app.services)) {
    scratchpad->quit_approved = false;
  }
  (void)app.platform.loop->post([app]() mutable { show_scratchpad_panel(app); });
}

}  // namespace corvane::native_bar
