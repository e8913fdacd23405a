// One frame of the floating bar while a dictation records: a level reading into the model, the
// frame tick, and the Cairo painting of the whole bar at scale factor 2 (a high-density monitor).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>

#include "bar/bar_painter.hpp"
#include "bar/bar_view.hpp"
#include "platform/sim/sim_bar_window.hpp"
#include "platform/sim/sim_main_thread.hpp"

namespace {

using namespace std::chrono_literals;

void BM_RecordingFrame(benchmark::State& state) {
  corvane::VirtualClock clock;
  corvane::platform::sim::SimMainThread main_thread{clock};
  corvane::platform::sim::SimBarWindow window{{620, 44, 40, 10}, {0, 0, 1280, 800}, 30};
  auto view = corvane::bar::BarView::create(window, main_thread, clock, nullptr, nullptr);
  view->prepare_persistent_panel();
  view->set_state(1, 2, false);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 448, 152);
  int frame = 0;
  for (auto _ : state) {
    // A voice-like level that keeps the bars moving every frame.
    const float level = 0.02f + 0.06f * static_cast<float>(frame % 7) / 6;
    view->set_level(level, level * 4);
    clock.advance_by(16ms);
    view->frame_tick();
    cairo_t* cr = cairo_create(surface);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_scale(cr, 2, 2);
    corvane::bar::paint_bar(*view, cr, 224, 76, clock.now());
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    benchmark::ClobberMemory();
    ++frame;
  }
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_RecordingFrame)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
