// Build tool of the front-end tests: writes the core's command registry and event list as JSON,
// so that the page's typed bindings are checked against what the core really offers.
//
// Usage: command_listing OUTPUT.json
// {"commands":[{"name","keys":[camelCase argument keys],"parameters":[{"name","type"}],
//   "result","errors","async"}...],"events":[{"name","payload_type"}...]}
#include <cstdio>
#include <fstream>
#include <string>

#include "base/json_writer.hpp"
#include "bindings/command_registry.hpp"
#include "events/registry.hpp"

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
  for (const bindings::CommandDescription& command : bindings::command_type_registry()) {
    w.begin_object();
    w.field("name", command.name);
    w.key("keys");
    w.begin_array();
    for (const auto& parameter : command.parameters)
      w.string(bindings::argument_key(parameter.name));
    w.end_array();
    w.key("parameters");
    w.begin_array();
    for (const auto& parameter : command.parameters) {
      w.begin_object();
      w.field("name", parameter.name);
      w.field("type", parameter.type);
      w.end_object();
    }
    w.end_array();
    w.field("result", command.result);
    w.field("errors", command.errors);
    w.field("async", command.async);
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
