/*
 * Paints one frame of the bar with Cairo from a const view, reading what each layer shows at the
 * instant `now`. `paint_bar` walks the parts from back to front; each part moves the origin to its
 * own top-left corner through `enter_layer`, draws its chrome, then adds its symbol, text or
 * waveform and restores the state. Layer frames have y pointing up while Cairo's y points down, so
 * the flip happens on entering a layer. Tooltip measuring and tooltip drawing share `text_layout`,
 * which keeps the measured width in step with the painted text.
 */
#include "bar/bar_painter.hpp"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <numbers>

#include "bar/bar_view.hpp"

namespace corvane::bar {
namespace {

// The part's opacity multiplies the colour's own alpha, so a border of alpha 0.2 in a half-faded
// part is drawn at 0.1.
void set_colour(cairo_t* cr, const Rgba& c, double opacity) {
  cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a * opacity);
}

// Adds a closed path without painting it, so a caller can gather several rectangles before one
// fill.
void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r) {
  // The radius is held between 0 and half the shorter side: 16 on a 40 x 10 pill becomes 5, and a
  // negative radius, as a border inset can give, becomes 0.
  r = std::max(0.0, std::min(r, std::min(w, h) * 0.5));
  constexpr double kPi = std::numbers::pi;
  // Without a new sub-path, Cairo would join the current point to the first arc with a line.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
  cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
  cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
}

// The artwork of the controls, drawn around (0, 0) in a 14-point box, strokes in the tint.
void draw_symbol(cairo_t* cr, const std::string& name, const Rgba& tint, double opacity) {
  // Sets the colour for strokes and fills alike; a name that matches no branch below paints
  // nothing.
  set_colour(cr, tint, opacity);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  constexpr double kPi = std::numbers::pi;
  if (name == "mic.fill") {
    // A radius of half the 5.5 width makes the ends full half circles.
    rounded_rect(cr, -2.75, -7, 5.5, 9, 2.75);
    cairo_fill(cr);
    cairo_set_line_width(cr, 1.5);
    // With y downwards, 0 to pi is the lower half of the circle. Its lowest point is -1.5 + 4.75 =
    // 3.25, which is where the stem starts.
    cairo_arc(cr, 0, -1.5, 4.75, 0, kPi);
    cairo_stroke(cr);
    cairo_move_to(cr, 0, 3.25);
    cairo_line_to(cr, 0, 6);
    cairo_move_to(cr, -2.5, 6.5);
    cairo_line_to(cr, 2.5, 6.5);
    cairo_stroke(cr);
  } else if (name == "record.circle") {
    cairo_set_line_width(cr, 1.5);
    // Half of the 1.5 stroke lies outside the path, so the ring reaches 6.25 + 0.75 = 7 and just
    // fills the 14-point box.
    cairo_arc(cr, 0, 0, 6.25, 0, 2 * kPi);
    cairo_stroke(cr);
    cairo_arc(cr, 0, 0, 3.25, 0, 2 * kPi);
    cairo_fill(cr);
  } else if (name == "note.text") {
    cairo_set_line_width(cr, 1.5);
    rounded_rect(cr, -5.75, -6, 11.5, 12, 2.5);
    cairo_stroke(cr);
    for (double y : {-2.5, 0.5, 3.5}) {
      cairo_move_to(cr, -3, y);
      // The line at 3.5 stops at 0.5 instead of 3, like the short last line of a paragraph.
      cairo_line_to(cr, y > 3 ? 0.5 : 3, y);
    }
    cairo_stroke(cr);
  } else if (name == "xmark") {
    cairo_set_line_width(cr, 1.75);
    cairo_move_to(cr, -4, -4);
    cairo_line_to(cr, 4, 4);
    cairo_move_to(cr, 4, -4);
    cairo_line_to(cr, -4, 4);
    cairo_stroke(cr);
  } else if (name == "checkmark") {
    cairo_set_line_width(cr, 2);
    cairo_move_to(cr, -4.75, 0.25);
    cairo_line_to(cr, -1.5, 3.75);
    cairo_line_to(cr, 4.75, -3.75);
    cairo_stroke(cr);
  }
}

// Moves user space so that a layer's frame (y up inside a parent of `parent_height`) is drawn at
// its place with its scale about its anchor; answers the frame's size.
void enter_layer(cairo_t* cr, const Layer& layer, double parent_height, Clock::Duration now,
                 double* w, double* h) {
  const ZQBarRect f = layer.shown_frame(now);
  const Scale s = layer.shown_scale(now);
  // Turns the y-up frame into a distance from the top: a frame at y 20, 32 high, in a parent of 60
  // gives 60 - 52 = 8.
  const double top = parent_height - (f.y + f.height);
  const double ax = f.x + f.width * layer.anchor_x;
  const double ay = top + f.height * (1 - layer.anchor_y);
  // Moving to the anchor, scaling and moving back keeps the anchor still. With top 8, height 32
  // and the bottom-centre anchor, ay is 40; at scale 0.25 the bottom stays at 40 and the top comes
  // down to 32.
  cairo_translate(cr, ax, ay);
  cairo_scale(cr, s.x, s.y);
  cairo_translate(cr, -f.width * layer.anchor_x, -f.height * (1 - layer.anchor_y));
  *w = f.width;
  *h = f.height;
}

// Saves the state and enters a layer that is on screen; answers false (nothing saved) for one
// that is hidden or fully transparent.
bool begin_layer(cairo_t* cr, const Layer& layer, double parent_height, Clock::Duration now,
                 double* w, double* h, double* opacity) {
  *opacity = layer.shown_opacity(now);
  // Tested before the save, so a caller that gets false must return without calling
  // `cairo_restore`; one that gets true owes exactly one.
  if (layer.hidden || *opacity <= 0) return false;
  cairo_save(cr);
  enter_layer(cr, layer, parent_height, now, w, h);
  return true;
}

void draw_chrome(cairo_t* cr, const Layer& layer, double w, double h, double opacity,
                 Clock::Duration now) {
  const double radius = layer.shown_corner_radius(now);
  rounded_rect(cr, 0, 0, w, h, radius);
  set_colour(cr, layer.shown_background(now), opacity);
  cairo_fill(cr);
  if (layer.border_width > 0) {
    // A stroke straddles its path. Pulling the path in by half the border keeps the stroke inside
    // the frame, and the smaller radius keeps the outer corner unchanged: radius 16 with a border
    // of 1 uses 15.5.
    const double inset = layer.border_width * 0.5;
    rounded_rect(cr, inset, inset, w - layer.border_width, h - layer.border_width, radius - inset);
    cairo_set_line_width(cr, layer.border_width);
    set_colour(cr, layer.shown_border(now), opacity);
    cairo_stroke(cr);
  }
}

// Builds a layout that the caller must release with `g_object_unref`. `bold_from` is a byte
// offset, as Pango's attribute indices are; npos or an offset at or past the end leaves the text
// plain.
PangoLayout* text_layout(cairo_t* cr, const std::string& text, std::size_t bold_from, double size,
                         PangoWeight weight) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("Sans");
  // Pango counts sizes in units of 1/PANGO_SCALE, and an absolute size does not depend on the font
  // resolution setting.
  pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
  pango_font_description_set_weight(font, weight);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
  if (bold_from != std::string::npos && bold_from < text.size()) {
    PangoAttrList* attrs = pango_attr_list_new();
    PangoAttribute* bold = pango_attr_weight_new(PANGO_WEIGHT_SEMIBOLD);
    bold->start_index = static_cast<guint>(bold_from);
    bold->end_index = static_cast<guint>(text.size());
    pango_attr_list_insert(attrs, bold);
    // Full alpha on the same bytes overrides the alpha of the current source, so the emphasised
    // part stands out from the 0.78 white that `draw_tooltip` sets.
    PangoAttribute* white = pango_attr_foreground_alpha_new(65535);
    white->start_index = static_cast<guint>(bold_from);
    white->end_index = static_cast<guint>(text.size());
    pango_attr_list_insert(attrs, white);
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
  }
  return layout;
}

void draw_centred_text(cairo_t* cr, PangoLayout* layout, double w, double h) {
  int tw = 0, th = 0;
  pango_layout_get_pixel_size(layout, &tw, &th);
  // Rounding to whole points keeps the text from starting at a fractional position, such as 10.5
  // when 61 points are centred in 82.
  cairo_move_to(cr, std::round((w - tw) * 0.5), std::round((h - th) * 0.5));
  pango_cairo_show_layout(cr, layout);
}

void draw_button(cairo_t* cr, const Button& b, double parent_height, Clock::Duration now) {
  double w = 0, h = 0, opacity = 0;
  if (!begin_layer(cr, b, parent_height, now, &w, &h, &opacity)) return;
  draw_chrome(cr, b, w, h, opacity, now);
  // The artwork needs its 14-point box, so a lower frame gets none. The height tested is the
  // frame's, before scaling: a shrinking button keeps its symbol, which is squashed along with it.
  if (!b.symbol.empty() && h >= 14) {
    cairo_save(cr);
    cairo_translate(cr, w * 0.5, h * 0.5);
    draw_symbol(cr, b.symbol, b.tint, opacity);
    cairo_restore(cr);
  }
  cairo_restore(cr);
}

void draw_waveform(cairo_t* cr, const BarView& view, double parent_height, Clock::Duration now) {
  const Layer& layer = view.waveform_layer();
  double w = 0, h = 0, opacity = 0;
  if (!begin_layer(cr, layer, parent_height, now, &w, &h, &opacity)) return;
  cairo_set_source_rgba(cr, 1, 1, 1, opacity);
  for (const ZQBarRect& bar : Waveform::bars(view.waveform().shown_level(now), w, h)) {
    // The bars have y upwards from the waveform's bottom, hence the flip against `h`. They collect
    // in one path that a single fill paints.
    rounded_rect(cr, bar.x, h - (bar.y + bar.height), bar.width, bar.height, 1);
  }
  cairo_fill(cr);
  cairo_restore(cr);
}

void draw_dot(cairo_t* cr, const BarView& view, double parent_height, Clock::Duration now) {
  const Button& notetaker = view.button(kNotetaker);
  const Layer& dot = view.availability_dot();
  // The dot has no fade of its own; it goes with the notetaker button and takes over its opacity
  // and scale.
  if (dot.hidden || notetaker.hidden || notetaker.shown_opacity(now) <= 0) return;
  cairo_save(cr);
  double w = 0, h = 0;
  enter_layer(cr, notetaker, parent_height, now, &w, &h);
  // The dot keeps its distance from the button's right edge whatever the button's width.
  Layer placed = dot;
  // `placed` is a copy, so the view stays untouched. With the dot at x 23, a button 32 wide puts
  // it at 23 and one 40 wide at 31, 9 points from the right edge both times.
  placed.frame.x = w - (32 - dot.frame.x);
  double dw = 0, dh = 0;
  // The parent height is now the button's own, because this frame is relative to the button; the
  // single save above covers both moves.
  enter_layer(cr, placed, h, now, &dw, &dh);
  draw_chrome(cr, placed, dw, dh, notetaker.shown_opacity(now), now);
  cairo_restore(cr);
}

void draw_status_pill(cairo_t* cr, const Button& pill, double parent_height, Clock::Duration now) {
  double w = 0, h = 0, opacity = 0;
  if (!begin_layer(cr, pill, parent_height, now, &w, &h, &opacity)) return;
  draw_chrome(cr, pill, w, h, opacity, now);
  PangoLayout* layout = text_layout(cr, pill.title, std::string::npos, 11, PANGO_WEIGHT_MEDIUM);
  cairo_set_source_rgba(cr, 1, 1, 1, 1);
  draw_centred_text(cr, layout, w, h);
  g_object_unref(layout);
  cairo_restore(cr);
}

void draw_tooltip(cairo_t* cr, const Tooltip& tip, double parent_height, Clock::Duration now) {
  double w = 0, h = 0, opacity = 0;
  if (!begin_layer(cr, tip, parent_height, now, &w, &h, &opacity)) return;
  draw_chrome(cr, tip, w, h, opacity, now);
  // The text is drawn opaque into a group and faded as a whole. Multiplying the opacity into the
  // source colour would miss the emphasised bytes, whose alpha attribute replaces the source's.
  cairo_push_group(cr);
  PangoLayout* layout = text_layout(cr, tip.text, tip.bold_from, 12, PANGO_WEIGHT_NORMAL);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.78);
  draw_centred_text(cr, layout, w, h);
  g_object_unref(layout);
  cairo_pop_group_to_source(cr);
  cairo_paint_with_alpha(cr, opacity);
  cairo_restore(cr);
}

}  // namespace

// The order of drawing is the stacking order, and `BarView::clicked` tests the parts in the
// matching front-to-back order; change both together.
void paint_bar(const BarView& view, cairo_t* cr, double width, double height, Clock::Duration now) {
  (void)width;
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  for (ZQBarControl c : {kDictation, kNotetaker, kScratchpad}) {
    draw_button(cr, view.button(c), height, now);
    if (c == kDictation) draw_waveform(cr, view, height, now);
  }
  draw_dot(cr, view, height, now);
  draw_button(cr, view.button(kCancel), height, now);
  draw_button(cr, view.button(kAccept), height, now);
  draw_status_pill(cr, view.status_pill(), height, now);
  draw_tooltip(cr, view.tooltip(), height, now);
  cairo_restore(cr);
}

double measure_tooltip_text(const std::string& text, std::size_t bold_from) {
  // One small surface is made on the first call and kept, since measuring needs a context but
  // paints nothing.
  static cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(surface);
  // Size and weight must equal those in `draw_tooltip`, or the bubble would be sized for different
  // text.
  PangoLayout* layout = text_layout(cr, text, bold_from, 12, PANGO_WEIGHT_NORMAL);
  PangoRectangle logical{};
  pango_layout_get_extents(layout, nullptr, &logical);
  g_object_unref(layout);
  cairo_destroy(cr);
  // Extents come in Pango units, so a width of 62976 is 61.5 points; the fraction is kept for the
  // caller to round.
  return static_cast<double>(logical.width) / PANGO_SCALE;
}

}  // namespace corvane::bar
