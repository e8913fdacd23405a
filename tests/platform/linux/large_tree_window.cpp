// Another application for the desktop tests and the insertion benchmark: a GTK window "Corvane
// large tree test" whose focused field comes after a large accessibility tree, as in a long web
// page or a large document. Its arguments choose the window:
//   labels N      N labels in a scrolled box, above a text entry
//   text BYTES    a text view holding BYTES bytes of text in lines of words
// and a third, a file, makes it write the field's text there at its start and after each change
// (for a script, which reads no answers). The field has the focus from the start.
// Driven line by line on standard input; every command is answered with one line:
//   focus        focuses the field, the caret at its end                          -> "focused"
//   tail N       the last N characters of the field's text, line breaks as "\n"  -> "tail=TEXT"
//   length       the number of characters of the field's text                     -> "length=N"
//   hang MS      the next paste keeps the window's loop busy MS ms once the field has asked for
//                the clipboard, as a busy application's does (it answers nobody)   -> "hanging"
//   close        destroys the window and ends                                    -> "closing"
// "ready" is printed once the window is on screen. At the end of its input it goes on as a user's
// program does, until its window is closed or it is ended. The field is named "Large tree field"
// for the accessibility tree.
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "line_commands.hpp"

namespace {

using corvane::testing::answer;

GtkWidget* window;
GtkWidget* field;    // a GtkEntry or a GtkTextView
long hang_ms = 0;    // how long the next paste holds the loop
std::string mirror;  // the file that gets the field's text, if any

// After the field's own paste handler: its question for the clipboard has been asked, the answer
// and every later step wait for the loop.
void hang_after_paste(GtkWidget*, gpointer) {
  const long ms = hang_ms;
  hang_ms = 0;
  if (ms <= 0) return;
  gdk_display_flush(gdk_display_get_default());
  g_usleep(static_cast<gulong>(ms) * 1000);
}

std::string field_text() {
  if (GTK_IS_ENTRY(field)) return gtk_entry_get_text(GTK_ENTRY(field));
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(field));
  GtkTextIter start;
  GtkTextIter end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  std::string copy = text;
  g_free(text);
  return copy;
}

// Replaces the file in one step (GLib writes a file beside it and renames that), so that a
// reader never sees half a text.
void write_mirror() { g_file_set_contents(mirror.c_str(), field_text().c_str(), -1, nullptr); }

void caret_to_end() {
  if (GTK_IS_ENTRY(field)) {
    gtk_editable_set_position(GTK_EDITABLE(field), -1);
    return;
  }
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(field));
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(buffer, &end);
  gtk_text_buffer_place_cursor(buffer, &end);
}

void handle(const std::string& line) {
  if (line == "focus") {
    gtk_window_present(GTK_WINDOW(window));
    gtk_widget_grab_focus(field);
    caret_to_end();
    answer("focused");
  } else if (line.rfind("tail ", 0) == 0) {
    const std::string text = field_text();
    const glong wanted = std::stol(line.substr(5));
    const glong length = g_utf8_strlen(text.c_str(), -1);
    const char* from =
        g_utf8_offset_to_pointer(text.c_str(), length > wanted ? length - wanted : 0);
    std::string tail;
    for (const char* c = from; *c; ++c)
      tail += *c == '\n' ? std::string("\\n") : std::string(1, *c);
    answer("tail=" + tail);
  } else if (line == "length") {
    answer("length=" + std::to_string(g_utf8_strlen(field_text().c_str(), -1)));
  } else if (line.rfind("hang ", 0) == 0) {
    hang_ms = std::stol(line.substr(5));
    answer("hanging");
  } else if (line == "close") {
    answer("closing");
    gtk_widget_destroy(window);
  } else {
    answer("unknown");
  }
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const std::string mode = argc > 1 ? argv[1] : "labels";
  const long size = argc > 2 ? std::stol(argv[2]) : 50000;
  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Corvane large tree test");
  gtk_window_set_default_size(GTK_WINDOW(window), 640, 480);
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_widget_set_vexpand(scrolled, TRUE);
  gtk_box_pack_start(GTK_BOX(column), scrolled, TRUE, TRUE, 0);
  if (mode == "text") {
    std::string text;
    for (long line = 0; static_cast<long>(text.size()) < size; ++line) {
      text += "line " + std::to_string(line) + " of the large document with words in it\n";
    }
    text.resize(static_cast<std::size_t>(size));
    field = gtk_text_view_new();
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(field)), text.c_str(), -1);
    gtk_container_add(GTK_CONTAINER(scrolled), field);
  } else {
    // In boxes of 200 (a page's paragraphs): GTK packs a box's children in a list, and 50,000 in
    // one box take minutes to pack.
    GtkWidget* labels = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* group = nullptr;
    for (long i = 0; i < size; ++i) {
      if (i % 200 == 0) {
        group = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_box_pack_start(GTK_BOX(labels), group, FALSE, FALSE, 0);
      }
      gtk_box_pack_start(GTK_BOX(group), gtk_label_new(("Label " + std::to_string(i)).c_str()),
                         FALSE, FALSE, 0);
    }
    gtk_container_add(GTK_CONTAINER(scrolled), labels);
    field = gtk_entry_new();
    gtk_box_pack_start(GTK_BOX(column), field, FALSE, FALSE, 0);
  }
  atk_object_set_name(gtk_widget_get_accessible(field), "Large tree field");
  g_signal_connect_after(field, "paste-clipboard", G_CALLBACK(hang_after_paste), nullptr);
  if (argc > 3) {
    mirror = argv[3];
    GObject* changing = GTK_IS_ENTRY(field)
                            ? G_OBJECT(field)
                            : G_OBJECT(gtk_text_view_get_buffer(GTK_TEXT_VIEW(field)));
    g_signal_connect(changing, "changed", G_CALLBACK(+[](GObject*, gpointer) { write_mirror(); }),
                     nullptr);
    write_mirror();
  }
  gtk_container_add(GTK_CONTAINER(window), column);
  gtk_widget_grab_focus(field);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(window, "map-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                     answer("ready");
                     return FALSE;
                   }),
                   nullptr);
  gtk_widget_show_all(window);
  GIOChannel* input = corvane::testing::read_commands(handle, corvane::testing::AtInputEnd::keep);
  gtk_main();
  g_io_channel_unref(input);
  return 0;
}
