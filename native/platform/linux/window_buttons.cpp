/*
 * Draws three round window controls with cairo and turns clicks on them into window actions. Each
 * control is a drawing area with a heap-allocated record that its signal handlers share: crossing
 * events set the hover flag and queue a redraw, drawing reads the flag, and a button release acts
 * on the window. The record lives until the area's destroy signal, so the window pointer in it
 * must stay valid for as long as clicks can arrive.
 */
#include "platform/linux/window_buttons.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace corvane::platform {
namespace {

constexpr int kSize = 14;
constexpr int kGap = 8;
constexpr int kLeft = 16;
constexpr int kCentreY = 26;

enum class Kind { close = 0, minimize = 1, zoom = 2 };

struct Look {
  double red, green, blue;
  const char* name;
};
// Indexed by the numeric value of Kind, so the entries must keep the enumerators' order:
// Kind::minimize is 1 and takes the second one.
constexpr Look kLooks[] = {
    {1, 0.373, 0.341, "Close"}, {1, 0.741, 0.18, "Minimize"}, {0.153, 0.784, 0.251, "Zoom"}};

struct Button {
  Kind kind;
  GtkWindow* window;
  bool pointer_inside = false;
};

gboolean draw(GtkWidget* widget, cairo_t* cr, gpointer data) {
  auto* button = static_cast<Button*>(data);
  const Look& look = kLooks[static_cast<int>(button->kind)];
  double width = gtk_widget_get_allocated_width(widget);
  double height = gtk_widget_get_allocated_height(widget);
  double cx = width / 2, cy = height / 2;
  // The inset keeps the outline inside the widget: at 14 by 14 the radius is 7 - 0.75 = 6.25, and
  // half of the 0.5 stroke reaches 6.5, short of the edge at 7.
  double radius = std::min(width, height) / 2 - 0.75;
  cairo_arc(cr, cx, cy, radius, 0, 2 * M_PI);
  cairo_set_source_rgba(cr, look.red, look.green, look.blue, 1);
  // Keeps the circle's path for the outline; the stroke below then clears it, so the glyph starts
  // from an empty path.
  cairo_fill_preserve(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.16);
  cairo_set_line_width(cr, 0.5);
  cairo_stroke(cr);
  if (!button->pointer_inside) return TRUE;
  // The glyph; the y axis grows downwards here.
  cairo_set_line_width(cr, 1.15);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  switch (button->kind) {
    case Kind::close:
      cairo_move_to(cr, cx - 2, cy - 2);
      cairo_line_to(cr, cx + 2, cy + 2);
      cairo_move_to(cr, cx - 2, cy + 2);
      cairo_line_to(cr, cx + 2, cy - 2);
      break;
    case Kind::minimize:
      cairo_move_to(cr, cx - 2.25, cy);
      cairo_line_to(cr, cx + 2.25, cy);
      break;
    case Kind::zoom:
      cairo_move_to(cr, cx - 2, cy + 2);
      cairo_line_to(cr, cx + 2, cy - 2);
      break;
  }
  cairo_set_source_rgba(cr, 0, 0, 0, 0.56);
  cairo_stroke(cr);
  return TRUE;
}

gboolean crossing(GtkWidget* widget, GdkEventCrossing* event, gpointer data) {
  auto* button = static_cast<Button*>(data);
  // Serves both the enter and the leave signal, so the event type decides the state.
  button->pointer_inside = event->type == GDK_ENTER_NOTIFY;
  gtk_widget_queue_draw(widget);
  return FALSE;
}

// Acts on release, not press, so the user can still back out by dragging away. Coordinates are
// relative to the area: in a 14 px box x = 13.9 counts as inside and x = 14 as outside.
gboolean released(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  auto* button = static_cast<Button*>(data);
  if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
  // A release outside the circle's box is a change of mind.
  if (event->x < 0 || event->y < 0 || event->x >= gtk_widget_get_allocated_width(widget) ||
      event->y >= gtk_widget_get_allocated_height(widget)) {
    return TRUE;
  }
  switch (button->kind) {
    case Kind::close:
      gtk_window_close(button->window);
      break;
    case Kind::minimize:
      gtk_window_iconify(button->window);
      break;
    case Kind::zoom:
      // Asks for the state at the click, so the toggle stays right when the window was maximized
      // by other means.
      if (gtk_window_is_maximized(button->window)) {
        gtk_window_unmaximize(button->window);
      } else {
        gtk_window_maximize(button->window);
      }
      break;
  }
  return TRUE;
}

GtkWidget* make_button(Kind kind, GtkWindow* window) {
  GtkWidget* area = gtk_drawing_area_new();
  gtk_widget_set_size_request(area, kSize, kSize);
  gtk_widget_set_can_focus(area, FALSE);
  // A drawing area does not ask for these events by itself; without the mask the handlers below
  // would not be called.
  gtk_widget_add_events(area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                  GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK);
  const char* name = kLooks[static_cast<int>(kind)].name;
  gtk_widget_set_tooltip_text(area, name);
  atk_object_set_name(gtk_widget_get_accessible(area), name);
  auto* button = new Button{kind, window};
  g_signal_connect(area, "draw", G_CALLBACK(draw), button);
  g_signal_connect(area, "enter-notify-event", G_CALLBACK(crossing), button);
  g_signal_connect(area, "leave-notify-event", G_CALLBACK(crossing), button);
  // The press is taken here so that the page underneath never starts a drag from it.
  g_signal_connect(area, "button-press-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) { return TRUE; }), nullptr);
  g_signal_connect(area, "button-release-event", G_CALLBACK(released), button);
  g_signal_connect(
      area, "destroy",
      G_CALLBACK(+[](GtkWidget*, gpointer data) { delete static_cast<Button*>(data); }), button);
  return area;
}

}  // namespace

void add_window_buttons(GtkOverlay* overlay, GtkWindow* window) {
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, kGap);
  gtk_widget_set_halign(row, GTK_ALIGN_START);
  gtk_widget_set_valign(row, GTK_ALIGN_START);
  gtk_widget_set_margin_start(row, kLeft);
  // The margin measures to the row's top edge, so half a circle comes off the centre line: 26 - 7
  // = 19.
  gtk_widget_set_margin_top(row, kCentreY - kSize / 2);
  for (Kind kind : {Kind::close, Kind::minimize, Kind::zoom}) {
    gtk_box_pack_start(GTK_BOX(row), make_button(kind, window), FALSE, FALSE, 0);
  }
  // The row is only as large as its circles (the page leaves that corner free), so it takes the
  // pointer there and nowhere else.
  gtk_overlay_add_overlay(overlay, row);
  gtk_widget_show_all(row);
}

}  // namespace corvane::platform
