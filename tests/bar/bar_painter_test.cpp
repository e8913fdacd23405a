/*
 * Paints a BarView into an in-memory cairo image and samples single pixels, once collapsed and
 * once expanded. The view runs on simulated window, thread and clock, so the test decides when the
 * animations have finished.
 */
#include "bar/bar_painter.hpp"

#include <cairo.h>
#include <gtest/gtest.h>

#include "bar/bar_view.hpp"
#include "platform/sim/sim_bar_window.hpp"
#include "platform/sim/sim_main_thread.hpp"

namespace corvane::bar {
namespace {

// Paints the view at scale 2, as on a high-density monitor, and reads pixels back in points.
class Canvas {
 public:
  Canvas(const BarView& view, Clock::Duration now) {
    const ZQBarSize size = view.size();
    width_ = static_cast<int>(size.width * 2);
    height_ = static_cast<int>(size.height * 2);
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
    cairo_t* cr = cairo_create(surface_);
    cairo_scale(cr, 2, 2);
    paint_bar(view, cr, size.width, size.height, now);
    cairo_destroy(cr);
    // Cairo requires a flush before the pixels are read directly.
    cairo_surface_flush(surface_);
  }
  ~Canvas() { cairo_surface_destroy(surface_); }

  // Alpha and red of the pixel under a point given with y upwards.
  std::pair<int, int> at(double x, double y) const {
    // Image rows run downwards, so y is flipped: in the 20-row image of the 10-point pill, y 6
    // becomes row 19 - 12 = 7.
    const int px = static_cast<int>(x * 2), py = height_ - 1 - static_cast<int>(y * 2);
    // The stride is in bytes and may exceed width * 4, so the row is found in bytes before the
    // cast to pixels.
    const auto* row =
        cairo_image_surface_get_data(surface_) + py * cairo_image_surface_get_stride(surface_);
    const std::uint32_t argb = reinterpret_cast<const std::uint32_t*>(row)[px];
    return {static_cast<int>(argb >> 24), static_cast<int>((argb >> 16) & 0xff)};
  }

 private:
  cairo_surface_t* surface_;
  int width_ = 0, height_ = 0;
};

TEST(BarPainter, DrawsTheDarkPillAndLeavesTheRestClear) {
  VirtualClock clock;
  platform::sim::SimMainThread main_thread{clock};
  platform::sim::SimBarWindow window{{620, 44, 40, 10}, {0, 0, 1280, 800}, 30};
  auto view = BarView::create(window, main_thread, clock, nullptr, nullptr);
  view->prepare_persistent_panel();
  Canvas idle(*view, clock.now());
  EXPECT_EQ(idle.at(20, 6).first, 255) << "the pill is not opaque";
  EXPECT_LT(idle.at(20, 6).second, 20) << "the pill is not dark";
  EXPECT_EQ(idle.at(20, 0.5).first, 0) << "below the pill is not clear";

  window.move_pointer(platform::BarPoint{640, 50});
  ASSERT_TRUE(view->expanded());
  // Lets the expansion animations run out, so that the final state is sampled.
  clock.advance_by(std::chrono::milliseconds(200));
  Canvas open(*view, clock.now());
  EXPECT_EQ(open.at(120, 18).first, 255) << "the notetaker control is missing";
  EXPECT_EQ(open.at(20, 18).first, 0) << "left of the row is not clear";
  // The tooltip sits above the dictation control, which is centred on x 78.
  EXPECT_GT(open.at(78, 56).first, 200) << "the tooltip bubble is missing";
  // A bold start of 8 lies past the end of "Dictate" and must be accepted.
  EXPECT_GT(measure_tooltip_text("Dictate fn", 8), measure_tooltip_text("Dictate", 8));
}

}  // namespace
}  // namespace corvane::bar
