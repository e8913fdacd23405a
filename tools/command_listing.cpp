// Build tool of the front end: writes the command table's rows as they describe themselves, the
// event list and the types they carry as JSON, which the page's typed bindings are generated from
// (frontend/scripts/generate-bindings.mjs).
//
// Usage: command_listing OUTPUT.json
// {"commands":[{"name","async","parameters":[{"key","type"}],"result","errors"}...],
//  "events":[{"name","payload_type"}...],
//  "types":[{"name","kind","fields":[FIELD...],"names":[...],"tag",
//            "variants":[{"name","fields":[FIELD...]}...],"wrapped"}...]}
// with FIELD {"key","type","optional"}.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "base/json_writer.hpp"
#include "bindings/type_registry.hpp"
#include "events/registry.hpp"
#include "lib/boundary_types.hpp"
#include "lib/command_table.hpp"

namespace {

// Emits one "fields" member into the object the caller has open, so it must be called between
// begin_object and end_object. Both a type and each of its variants use it, which keeps their
// field lists in one shape; an empty vector still gives the key with an empty array.
void write_fields(corvane::json::Writer& w,
                  const std::vector<corvane::bindings::FieldDescription>& fields) {
  w.key("fields");
  w.begin_array();
  for (const corvane::bindings::FieldDescription& field : fields) {
    w.begin_object();
    w.field("key", field.key);
    w.field("type", field.type);
    w.field("optional", field.optional);
    w.end_object();
  }
  w.end_array();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace corvane;
  if (argc != 2) {
    std::fprintf(stderr, "usage: command_listing OUTPUT.json\n");
    return 2;
  }
  // The whole document is built in memory before the output is opened, so a run that stops while
  // gathering the tables leaves an earlier file untouched.
  json::Writer w;
  w.begin_object();
  w.key("commands");
  w.begin_array();
  for (const bindings::CommandRow& row : bindings::command_rows()) {
    w.begin_object();
    w.field("name", row.name);
    // The mode is reduced to a boolean: whatever is not CommandMode::async is written as false.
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
  // The boundary's types in the order they are first met, each with its shape.
  w.key("types");
  w.begin_array();
  // The loop holds pointers, so the descriptions they point to must outlive it on their own.
  for (const bindings::TypeDescription* type :
       bindings::build_type_registry(bindings::command_rows(), bindings::described_types()).types) {
    w.begin_object();
    w.field("name", type->name);
    w.field("kind", bindings::type_kind_name(type->kind));
    // Members are written whatever the kind, so a type with no variants still carries "variants"
    // as an empty array and readers have to go by "kind".
    write_fields(w, type->fields);
    w.field("names", type->names);
    w.field("tag", type->tag);
    w.key("variants");
    w.begin_array();
    for (const bindings::VariantDescription& variant : type->variants) {
      w.begin_object();
      w.field("name", variant.name);
      write_fields(w, variant.fields);
      w.end_object();
    }
    w.end_array();
    w.field("wrapped", type->wrapped);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  // Binary mode keeps the newline a single byte on Windows too.
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << w.text() << '\n';
  // Closing flushes the buffer and records a failure in the stream state, so the one test below
  // covers opening, writing and closing. Left to the destructor, a failed flush would go
  // unreported.
  out.close();
  if (!out) {
    std::fprintf(stderr, "command_listing: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
