/*
 * Pushes the application's state to the bar: visibility, languages and dictation phase, meeting
 * phase and sound levels. The state is gathered on the calling thread, reduced to the bar's C
 * constants, text and numbers, and posted to the main loop, where the view is touched. BarState
 * holds the view's controller and what must live as long as the view. With no BarState among the
 * services, refresh_bar_visibility falls back to the window named "bar", while synchronisation and
 * levels do nothing.
 */
#include "native_bar/bar_state.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app_context/service_lookups.hpp"
#include "base/json_writer.hpp"
#include "dictation/coordinator.hpp"
#include "notetaker/coordinator.hpp"
#include "settings/store.hpp"
#include "shortcut/function_key.hpp"
#include "shortcut/registration.hpp"
#include "store/repository.hpp"
#include "transcription/registry.hpp"

namespace corvane::native_bar {
namespace {

// The bar's distance from the bottom of the work area.
constexpr double kBottomMarginPoints = 14;

// Limits a level to the range 0 to 1: -0.2 becomes 0 and 1.3 becomes 1. NaN goes on unchanged, and
// is kept from std::clamp because it has no order against the bounds.
float clamp_level(float v) {
  if (std::isnan(v)) return v;
  return std::clamp(v, 0.0f, 1.0f);
}

}  // namespace

BarState::BarState(app_context::AppHandle app_handle, ZQVellothBarController* bar_controller,
                   std::shared_ptr<void> callback_context, std::shared_ptr<void> panel)
    : app(app_handle),
      controller(bar_controller),
      callback_context_(std::move(callback_context)),
      panel_(std::move(panel)) {}

BarState::~BarState() {
  (void)app.platform.loop->post([controller = controller, context = std::move(callback_context_),
                                 panel = std::move(panel_)]() mutable {
    // The order matters: the view holds a bare pointer to the callback context and sits in the
    // panel, so it goes first. Releasing the context may join the UI action thread, and the panel
    // goes last. Both were moved into the task, so they live until it runs.
    zarqo_velloth_bar_destroy(controller);
    context.reset();
    panel.reset();
  });
}

std::uint8_t bar_phase(const dictation::DictationPhase& phase) {
  using dictation::PhaseStatus;
  switch (dictation::status_of(phase)) {
    case PhaseStatus::recording:
      return ZARQO_BAR_PHASE_RECORDING;
    case PhaseStatus::transcribing:
    case PhaseStatus::inserting:
      return ZARQO_BAR_PHASE_PROCESSING;
    case PhaseStatus::error:
      return ZARQO_BAR_PHASE_ERROR;
    default:
      return ZARQO_BAR_PHASE_IDLE;
  }
}

std::uint8_t bar_notetaker_phase(notetaker::NotetakerPhase phase) {
  using notetaker::NotetakerPhase;
  // Stopping and processing both show as saving. There is no default case, so a compiler's switch
  // warnings can point at a phase added later; the return below covers a value outside the cases.
  switch (phase) {
    case NotetakerPhase::idle:
      return ZARQO_BAR_MEETING_NONE;
    case NotetakerPhase::starting:
      return ZARQO_BAR_MEETING_STARTING;
    case NotetakerPhase::recording:
      return ZARQO_BAR_MEETING_RECORDING;
    case NotetakerPhase::stopping:
    case NotetakerPhase::processing:
      return ZARQO_BAR_MEETING_SAVING;
    case NotetakerPhase::paused:
      return ZARQO_BAR_MEETING_PAUSED;
    case NotetakerPhase::error:
      return ZARQO_BAR_MEETING_NEEDS_ATTENTION;
  }
  return ZARQO_BAR_MEETING_NONE;
}

std::string bar_language_state(const std::vector<settings::LanguageOption>& options,
                               const settings::AppSettings& settings) {
  json::Writer w;
  w.begin_object();
  w.key("active_label");
  // An option matches on its locale. With no match, as for a language missing from the options,
  // the label is written as null and not left out.
  const auto active = std::find_if(options.begin(), options.end(), [&](const auto& option) {
    return settings.language.language == option.locale;
  });
  if (active != options.end()) {
    w.string(active->short_label);
  } else {
    w.null();
  }
  w.key("items");
  w.begin_array();
  for (const std::string& code : settings.saved_languages) {
    if (auto item = settings::language_menu_item(options, settings, code)) write_value(w, *item);
  }
  w.end_array();
  w.key("shortcut");
  w.string(shortcut::shortcut_label(settings.shortcut));
  w.end_object();
  return w.take();
}

void refresh_bar_visibility(app_context::AppHandle& app) {
  // A missing registry counts as not ready and a missing meeting coordinator as idle; with neither
  // present the bar is hidden.
  auto models = app.services.try_get<transcription::SpeechModelRegistry>();
  const bool model_ready =
      models != nullptr && models->model_status() == transcription::ModelStatus::ready;
  auto meeting = app_context::lookup_notetaker_coordinator(app.services);
  const auto meeting_phase =
      meeting ? notetaker::snapshot(*meeting).phase : notetaker::NotetakerPhase::idle;
  // Every phase but idle counts, a failed meeting too: the bar is where the user sees it.
  const bool meeting_active = meeting_phase != notetaker::NotetakerPhase::idle;
  const bool visible = model_ready || meeting_active;
  if (auto bar = app.services.try_get<BarState>()) {
    (void)app.platform.loop->post([controller = bar->controller, visible] {
      zarqo_velloth_bar_set_visible(controller, visible);
    });
    return;
  }
  if (!app.platform.windows->has_window("bar")) return;
  if (!visible) {
    (void)app.platform.windows->hide_window("bar");
    return;
  }
  // The page's window stands in for the bar: placed on the main thread, where the shell answers
  // about windows and monitors, and shown whether or not it could be placed.
  (void)app.platform.loop->post([&windows = *app.platform.windows] {
    if (auto frame = windows.window_frame("bar")) {
      std::vector<MonitorArea> areas;
      if (auto monitors = windows.monitors()) {
        for (const platform::Monitor& m : *monitors) {
          const auto& a = m.work_area;
          areas.push_back({a.x, a.y, a.width, a.height, m.scale_factor});
        }
      }
      std::optional<PixelPoint> cursor;
      if (auto at = windows.cursor_position()) cursor = PixelPoint{at->x, at->y};
      if (auto to = fallback_bar_position(frame->width, frame->height, areas, cursor)) {
        (void)windows.set_window_position("bar", platform::ScreenPoint{to->x, to->y});
      }
    }
    (void)windows.show_window("bar");
  });
}

void sync_native_bar(app_context::AppHandle& app) {
  auto bar = app.services.try_get<BarState>();
  if (!bar) return;
  auto repository = app_context::lookup_repository(app.services);
  auto coordinator = app_context::lookup_dictation_coordinator(app.services);
  // Without a repository or dictation coordinator only the language and dictation part is skipped;
  // the meeting's state below is still sent.
  if (repository && coordinator) {
    // Settings that cannot be read leave the bar as it is, the meeting's part included.
    auto loaded = settings::load_app_settings(*repository);
    if (!loaded) return;
    auto shortcut = app_context::lookup_shortcut_runtime(app.services);
    // A missing shortcut runtime counts as free. The candidate is used only while recording; in
    // other phases the bar is told there is no recording mode.
    const std::uint8_t candidate = shortcut && shortcut::shortcut_runtime_mode(*shortcut) ==
                                                   shortcut::FunctionRecordingMode::held
                                       ? ZARQO_BAR_RECORDING_HELD
                                       : ZARQO_BAR_RECORDING_FREE;
    const dictation::DictationSnapshot snapshot = dictation::snapshot(*coordinator);
    const std::uint8_t phase = bar_phase(snapshot.phase);
    const std::uint8_t mode =
        phase == ZARQO_BAR_PHASE_RECORDING ? candidate : ZARQO_BAR_RECORDING_NONE;
    (void)app.platform.loop->post(
        [controller = bar->controller,
         text = bar_language_state(settings::language_options(), *loaded), phase,
         mode] { zarqo_velloth_bar_set_state(controller, text.c_str(), phase, mode, false); });
  }
  // The meeting's state follows the dictation's, on every synchronisation.
  if (auto meeting = app_context::lookup_notetaker_coordinator(app.services)) {
    // Phase and elapsed time come from one snapshot and are copied into the task, so the bar gets
    // a matching pair however late it runs.
    const notetaker::NotetakerSnapshot state = notetaker::snapshot(*meeting);
    (void)app.platform.loop->post([controller = bar->controller,
                                   phase = bar_notetaker_phase(state.phase),
                                   elapsed = state.elapsed_ms] {
      zarqo_velloth_bar_set_notetaker_state(controller, phase, elapsed);
    });
  }
}

void forward_bar_level(app_context::AppHandle& app, float rms, float peak) {
  auto bar = app.services.try_get<BarState>();
  if (!bar) return;
  (void)app.platform.loop->post(
      [controller = bar->controller, rms = clamp_level(rms), peak = clamp_level(peak)] {
        zarqo_velloth_bar_set_level(controller, rms, peak);
      });
}

std::optional<PixelPoint> fallback_bar_position(int window_width, int window_height,
                                                const std::vector<MonitorArea>& monitors,
                                                std::optional<PixelPoint> cursor) {
  if (monitors.empty()) return std::nullopt;
  const MonitorArea* area = &monitors.front();
  if (cursor) {
    // The right and bottom edges are outside: with two areas side by side, each 1920 wide and the
    // first at 0, a cursor at x = 1920 belongs to the second only. A cursor on no work area leaves
    // the first monitor chosen.
    const auto holds = [&](const MonitorArea& m) {
      return m.x <= cursor->x && cursor->x < m.x + m.width && m.y <= cursor->y &&
             cursor->y < m.y + m.height;
    };
    if (auto it = std::find_if(monitors.begin(), monitors.end(), holds); it != monitors.end()) {
      area = &*it;
    }
  }
  // The margin is in points and scaled to pixels: 14 at scale 1, 28 at scale 2. For a 400 by 60
  // window on a 1920 by 1040 area at 0, 0 and scale 1, x is (1920 - 400) * 0.5 = 760 and y is 1040
  // - 60 - 14 = 966. The casts drop any fraction.
  const double margin = kBottomMarginPoints * area->scale;
  return PixelPoint{static_cast<int>(area->x + (area->width - window_width) * 0.5),
                    static_cast<int>(area->y + area->height - window_height - margin)};
}

}  // namespace corvane::native_bar
