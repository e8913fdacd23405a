// Build tool of the front end: writes the command table's rows as they describe themselves and
// the event list as JSON, which the page's typed bindings are generated from
// (frontend/scripts/generate-bindings.mjs).
//
// Usage: command_listing OUTPUT.json
// {"commands":[{"name","async","parameters":[{"key","type"}],"result","errors"}...],
//  "events":[{"name","payload_type"}...]}
#include <cstdio>
#include <fstream>
#include <string>

#include "base/json_writer.hpp"
#include "events/registry.hpp"
#include "lib/command_table.hpp"

int main(int argc, char** argv) {
  using namespace corvane;
  if (argc != 2) {
    std::fprintf(stderr, "usage: command_listing OUTPUT.json\n");
    return 2;
  }
  json::Writer w;
  w.begin_object();
  w.key("commands");
  w.begin_array();
  for (const bindings::CommandRow& row : bindings::command_rows()) {
    w.begin_object();
    w.field("name", row.name);
    w.field("async", row.mode == bindings::CommandMode::async);
    w.key("parameters");
    w.begin_array();
    for (const auto& parameter : row.description.parameters) {
      w.begin_object();
      w.field("key", parameter.key);
      w.field("type", parameter.type);
      w.end_object();
    }
    w.end_array();
    w.field("result", row.description.result);
    w.field("errors", row.description.errors);
    w.end_object();
  }
  w.end_array();
  w.key("events");
  w.begin_array();
  for (const events::EventDescription& event : events::kAppEvents) {
    w.begin_object();
    w.field("name", event.name);
    w.field("payload_type", event.payload_type);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << w.text() << '\n';
  out.close();
  if (!out) {
    std::fprintf(stderr, "command_listing: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
