// Draws the bar view with Cairo: the controls with their chrome and artwork, the waveform, the
// meeting's status pill and dot, and the tooltip, as they are on screen at an instant (running
// animations included). Text is set with Pango in the system sans font.
//
// Main thread only (Pango's font map is not shared across threads here).
#pragma once

#include <cstddef>
#include <string>

#include "base/clock.hpp"

typedef struct _cairo cairo_t;

namespace corvane::bar {

class BarView;

// Paints `view` into `cr`, whose user space is the window in points (y downwards, as Cairo has
// it), `width` x `height`.
void paint_bar(const BarView& view, cairo_t* cr, double width, double height, Clock::Duration now);

// The width in points of a tooltip text in the 12-point font, the bytes from `bold_from` (npos
// for none) semibold.
double measure_tooltip_text(const std::string& text, std::size_t bold_from);

}  // namespace corvane::bar
