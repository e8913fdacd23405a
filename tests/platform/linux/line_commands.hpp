// The standard input of a GTK program of the desktop tests, read line by line in the toolkit's
// loop: each line (without its line break) goes to the handler, which answers on standard output
// with `answer`. At the end of the input the program's loop ends, or, with `at_end` set to keep,
// the program goes on as a user's program does until its window is closed.
#pragma once

#include <gtk/gtk.h>

#include <cstdio>
#include <string>

namespace corvane::testing {

inline void answer(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

enum class AtInputEnd { quit, keep };

// Returns the channel, which the caller gives back with g_io_channel_unref after its loop.
inline GIOChannel* read_commands(void (*handle)(const std::string&), AtInputEnd at_end) {
  struct Reader {
    void (*handle)(const std::string&);
    AtInputEnd at_end;
  };
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch_full(
      input, G_PRIORITY_DEFAULT, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
      [](GIOChannel* channel, GIOCondition, gpointer data) -> gboolean {
        auto* reader = static_cast<Reader*>(data);
        gchar* line = nullptr;
        gsize length = 0;
        GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
        if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
          if (reader->at_end == AtInputEnd::quit) gtk_main_quit();
          return G_SOURCE_REMOVE;
        }
        if (line) {
          std::string command(line, length);
          while (!command.empty() && (command.back() == '\n' || command.back() == '\r')) {
            command.pop_back();
          }
          reader->handle(command);
        }
        g_free(line);
        return G_SOURCE_CONTINUE;
      },
      new Reader{handle, at_end}, [](gpointer data) { delete static_cast<Reader*>(data); });
  return input;
}

}  // namespace corvane::testing
