// Another application for the desktop tests: a GTK window "Corvane entry test" (or the title given
// as its argument) with a text entry
// and a password entry, driven line by line on standard input; every command is answered with
// one line on standard output:
//   focus text | focus password   focuses that entry, the caret at its end      -> "focused"
//   clear                         empties both entries                           -> "cleared"
//   set text VALUE                the text entry holds VALUE, the caret at its end   -> "set"
//   unfocus-for MS                the window keeps no focused widget for MS ms, then the text
//                                 entry takes the focus back, the caret at its end -> "unfocused"
//   dialog                        the application opens a dialog of its own with an entry that
//                                 takes the focus, as a program may at any moment; answered once
//                                 the dialog is on screen                          -> "dialog"
//   close dialog                  destroys that dialog                      -> "dialog closed"
//   get text | get password | get dialog   the entry's text                  -> "text=VALUE"
//   which focus                   the entry that has the keyboard focus, if the window is active
//                                 -> "focus=text", "focus=password" or "focus=none"
//   shot PATH                     saves the window as a PNG                       -> "shot"
//   close                         destroys the window and ends                   -> "closing"
//   times KEY                     when KEY (a key symbol's name, as "space") was last let go
//                                 anywhere on the display, and when the text entry's text last
//                                 changed, in microseconds of the monotonic clock (0 for never)
//                                 -> "released_us=R changed_us=C"
// The release is seen as the server reports it to every client (an XInput2 raw event, which a
// grab does not hide), so a benchmark can time a shortcut's release to the text's arrival here
// without its own process starts in the figure.
// "ready" is printed once the window is on screen. The entries are named "Text entry" and
// "Password entry" for the accessibility tree.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <map>
#include <string>

#include "line_commands.hpp"

namespace {

using corvane::testing::answer;

GtkWidget* window;
GtkWidget* text_entry;
GtkWidget* password_entry;
GtkWidget* dialog_entry;  // once the dialog is open
Display* raw_display;
std::map<unsigned, gint64> released_us;  // by key code
gint64 changed_us = 0;

GtkWidget* entry_named(const std::string& name) {
  if (name == "dialog" && dialog_entry) return dialog_entry;
  return name == "password" ? password_entry : text_entry;
}

void open_dialog() {
  GtkWidget* dialog = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(dialog), "Corvane entry dialog");
  gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(window));
  gtk_window_set_type_hint(GTK_WINDOW(dialog), GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_window_set_default_size(GTK_WINDOW(dialog), 320, 60);
  dialog_entry = gtk_entry_new();
  atk_object_set_name(gtk_widget_get_accessible(dialog_entry), "Dialog entry");
  gtk_container_add(GTK_CONTAINER(dialog), dialog_entry);
  g_signal_connect(dialog, "map-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                     answer("dialog");
                     return FALSE;
                   }),
                   nullptr);
  gtk_widget_show_all(dialog);
  gtk_widget_grab_focus(dialog_entry);
}

void handle(const std::string& line) {
  if (line.rfind("focus ", 0) == 0) {
    gtk_window_present(GTK_WINDOW(window));
    gtk_widget_grab_focus(entry_named(line.substr(6)));
    // A grab selects the whole text; typing goes after it instead, as after a click at its end.
    gtk_editable_set_position(GTK_EDITABLE(entry_named(line.substr(6))), -1);
    answer("focused");
  } else if (line == "dialog") {
    open_dialog();
  } else if (line == "close dialog") {
    if (dialog_entry) gtk_widget_destroy(gtk_widget_get_toplevel(dialog_entry));
    dialog_entry = nullptr;
    answer("dialog closed");
  } else if (line == "clear") {
    gtk_entry_set_text(GTK_ENTRY(text_entry), "");
    gtk_entry_set_text(GTK_ENTRY(password_entry), "");
    answer("cleared");
  } else if (line.rfind("set text ", 0) == 0) {
    gtk_entry_set_text(GTK_ENTRY(text_entry), line.substr(9).c_str());
    gtk_editable_set_position(GTK_EDITABLE(text_entry), -1);
    answer("set");
  } else if (line.rfind("unfocus-for ", 0) == 0) {
    gtk_window_set_focus(GTK_WINDOW(window), nullptr);
    g_timeout_add(
        static_cast<guint>(std::stoi(line.substr(12))),
        [](gpointer) -> gboolean {
          gtk_widget_grab_focus(text_entry);
          gtk_editable_set_position(GTK_EDITABLE(text_entry), -1);
          return G_SOURCE_REMOVE;
        },
        nullptr);
    answer("unfocused");
  } else if (line.rfind("get ", 0) == 0) {
    answer(std::string("text=") + gtk_entry_get_text(GTK_ENTRY(entry_named(line.substr(4)))));
  } else if (line == "which focus") {
    // has-focus holds only while the window is the active one, as the user's typing needs.
    answer(gtk_widget_has_focus(text_entry)       ? "focus=text"
           : gtk_widget_has_focus(password_entry) ? "focus=password"
                                                  : "focus=none");
  } else if (line.rfind("shot ", 0) == 0) {
    // Drawn from the widgets' current state, so the picture never lags behind a change.
    int width = gtk_widget_get_allocated_width(window);
    int height = gtk_widget_get_allocated_height(window);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    gtk_widget_draw(window, cr);
    cairo_destroy(cr);
    bool saved =
        cairo_surface_write_to_png(surface, line.substr(5).c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    answer(saved ? "shot" : "shot-failed");
  } else if (line.rfind("times ", 0) == 0) {
    KeySym sym = XStringToKeysym(line.substr(6).c_str());
    unsigned code = raw_display && sym != NoSymbol ? XKeysymToKeycode(raw_display, sym) : 0;
    auto found = released_us.find(code);
    answer("released_us=" + std::to_string(found == released_us.end() ? 0 : found->second) +
           " changed_us=" + std::to_string(changed_us));
  } else if (line == "close") {
    answer("closing");
    gtk_widget_destroy(window);
  } else {
    answer("unknown");
  }
}

// A connection of its own for the raw key releases, read in the toolkit's loop.
gboolean on_raw_events(GIOChannel*, GIOCondition, gpointer data) {
  auto* display = static_cast<Display*>(data);
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != GenericEvent || !XGetEventData(display, &event.xcookie)) continue;
    if (event.xcookie.evtype == XI_RawKeyRelease) {
      released_us[static_cast<XIRawEvent*>(event.xcookie.data)->detail] = g_get_monotonic_time();
    }
    XFreeEventData(display, &event.xcookie);
  }
  return G_SOURCE_CONTINUE;
}

void watch_key_releases() {
  Display* display = XOpenDisplay(nullptr);
  // Version 2.2: raw events reach every client also while another holds a grab.
  int opcode = 0, event = 0, error = 0, major = 2, minor = 2;
  if (!display || !XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ||
      XIQueryVersion(display, &major, &minor) != Success) {
    return;
  }
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawKeyRelease);
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
  XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
  XFlush(display);
  raw_display = display;
  GIOChannel* channel = g_io_channel_unix_new(ConnectionNumber(display));
  g_io_add_watch(channel, G_IO_IN, on_raw_events, display);
}

gboolean on_mapped(GtkWidget* widget, GdkEvent*, gpointer) {
  // Once only: a window manager that starts again reparents the window, which maps it again, and
  // a second "ready" would stand as the answer to the next command.
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(on_mapped), nullptr);
  answer("ready");
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), argc > 1 ? argv[1] : "Corvane entry test");
  gtk_window_set_default_size(GTK_WINDOW(window), 480, 120);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_container_set_border_width(GTK_CONTAINER(box), 12);
  text_entry = gtk_entry_new();
  password_entry = gtk_entry_new();
  gtk_entry_set_visibility(GTK_ENTRY(password_entry), FALSE);
  gtk_entry_set_placeholder_text(GTK_ENTRY(password_entry), "password");
  // Named for the tests that find an entry on the screen through the accessibility tree.
  atk_object_set_name(gtk_widget_get_accessible(text_entry), "Text entry");
  atk_object_set_name(gtk_widget_get_accessible(password_entry), "Password entry");
  gtk_box_pack_start(GTK_BOX(box), text_entry, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), password_entry, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(text_entry, "changed",
                   G_CALLBACK(+[](GtkEditable*, gpointer) { changed_us = g_get_monotonic_time(); }),
                   nullptr);
  watch_key_releases();

  GIOChannel* input = corvane::testing::read_commands(handle, corvane::testing::AtInputEnd::quit);
  gtk_widget_show_all(window);
  gtk_main();
  g_io_channel_unref(input);
  return 0;
}
