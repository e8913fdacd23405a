// A row describes itself from its body and extractors, and the table's rows are found by name.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bindings/command_binding.hpp"
#include "bindings/type_registry.hpp"
#include "lib/command_table.hpp"
#include "store/repository.hpp"

namespace corvane::bindings {
namespace {

// Checks the command table from two sides. Rows built here from small lambdas must describe their
// parameters, result and error from the types alone, and the rows of command_rows() must have
// distinct names, be found by them and carry the expected mode. The probe types play the part of a
// module's own result and error: each gets a write_value overload for its JSON and a kBoundaryName
// for its name in descriptions. The hand-built rows are only inspected and not called, so no
// service or application is set up.
struct Probe {};
enum class ProbeError { lost };
void write_value(json::Writer& w, const Probe&) { w.null(); }
void write_value(json::Writer& w, ProbeError) { w.string("lost"); }

}  // namespace

// The specializations stand outside the unnamed namespace because a template can be specialized
// only in a namespace that encloses it. The probe types are still visible here, and the text turns
// up inside longer descriptions such as "list of Probe".
template <>
inline constexpr std::string_view kBoundaryName<Probe> = "Probe";
template <>
inline constexpr std::string_view kBoundaryName<ProbeError> = "ProbeError";

namespace {

using P = std::vector<CommandParameter>;

TEST(CommandRows, ARowIsDescribedByTheTypesOfItsBodyAndArguments) {
  // The label is printed with each failure, since the loop below would otherwise not tell which
  // row went wrong.
  struct Case {
    const char* what;
    CommandRow row;
    CommandMode mode;
    CommandDescription description;
  };
  // The last text of a description is empty when the body has no typed error: a lambda returning a
  // bare Probe gives "Probe" and "", while one returning expected<void, ErrorCode> gives "null"
  // and "ErrorCode".
  const Case cases[] = {
      {"a plain value; services, window and application are not parameters",
       sync_command(
           "probe",
           [](store::Repository&, const std::string&, app_context::AppHandle&) { return Probe{}; },
           Service<store::Repository>{"repository"}, CallingWindow{}, App{}),
       CommandMode::sync,
       {P{}, "Probe", ""}},
      {"every primitive argument, in order",
       sync_command(
           "probe",
           [](const std::string&, const std::optional<std::string>&, bool, std::uint32_t,
              std::uint64_t, std::int64_t) -> expected<void, ErrorCode> { return {}; },
           Arg<std::string>{"text"}, Arg<std::optional<std::string>>{"deviceId"}, Arg<bool>{"quit"},
           Arg<std::uint32_t>{"limit"}, Arg<std::uint64_t>{"requestId"},
           Arg<std::int64_t>{"expectedRevision"}),
       CommandMode::sync,
       {P{{"text", "text"},
          {"deviceId", "optional text"},
          {"quit", "boolean"},
          {"limit", "unsigned 32-bit"},
          {"requestId", "unsigned 64-bit"},
          {"expectedRevision", "signed 64-bit"}},
        "null", "ErrorCode"}},
      {"a list in a module's own vocabulary, asynchronously",
       async_command("probe", []() -> expected<std::vector<Probe>, ProbeError> { return {}; }),
       CommandMode::async,
       {P{}, "list of Probe", "ProbeError"}},
      {"a value or nothing",
       async_command("probe", []() -> expected<std::optional<Probe>, ErrorCode> { return {}; })
           .on_exception([] { return Answer::success("null"); }),
       CommandMode::async,
       {P{}, "Probe or null", "ErrorCode"}},
      {"no value at all",
       sync_command(
           "probe", [](bool) {}, Arg<bool>{"active"}),
       CommandMode::sync,
       {P{{"active", "boolean"}}, "null", ""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.row.mode, c.mode) << c.what;
    EXPECT_EQ(c.row.description, c.description) << c.what;
  }
}

TEST(CommandRows, EachNameIsBoundOnceAndFoundByItself) {
  std::set<std::string_view> names;
  for (const CommandRow& row : command_rows()) {
    // A set's insert reports false for a value it already holds, so the second row of a repeated
    // name fails here.
    EXPECT_TRUE(names.insert(row.name).second) << row.name << " twice";
    // Addresses are compared, so the lookup must return the table's own row and not an equal copy.
    // This is also why the loop takes each row by reference.
    EXPECT_EQ(find_command(row.name), &row) << row.name;
    for (const CommandParameter& parameter : row.description.parameters) {
      EXPECT_EQ(parameter.key.find('_'), std::string_view::npos)
          << row.name << ": the page sends camelCase keys, not " << parameter.key;
    }
  }
  EXPECT_EQ(find_command("no_such_command"), nullptr);
}

// Which rows run inside the call on the main thread and which hand their body to the blocking
// pool: a body that may wait (the recorder, the worker, a download, the desktop) must never hold
// the main loop, and the page's generated bindings do not show the mode. Every row not listed
// here is synchronous.
TEST(CommandRows, OnlyTheRowsThatMayWaitRunOnThePool) {
  // A row that becomes asynchronous must be added to this set, and one that becomes synchronous
  // must leave it, or the second loop fails.
  const std::set<std::string_view> asynchronous = {
      "start_dictation",         "stop_dictation",
      "cancel_dictation",        "start_microphone_check",
      "stop_microphone_check",   "retry_insertion",
      "retry_transcription",     "dismiss_error",
      "copy_transcript",         "copy_clipboard_recovery",
      "get_supported_languages", "select_speech_model",
      "update_settings",         "list_audio_input_devices",
      "get_model_status",        "request_system_permission",
      "update_global_shortcut",  "insert_text",
      "copy_scratchpad_note",    "start_notetaker_note",
      "pause_notetaker_note",    "stop_notetaker_note",
      "finish_notetaker_close",  "open_notetaker_audio_settings",
      "get_permission_snapshot",
  };
  // The loop over the table sees only names that exist, so a misspelt or removed name in the set
  // would go unnoticed without this check.
  for (std::string_view name : asynchronous) {
    EXPECT_NE(find_command(name), nullptr) << name << " is not a row";
  }
  for (const CommandRow& row : command_rows()) {
    const bool on_the_pool = asynchronous.contains(row.name);
    EXPECT_EQ(row.mode == CommandMode::async, on_the_pool)
        << row.name << (on_the_pool ? " must run on the pool" : " must run inside the call");
  }
}

TEST(CommandRows, NamedTypesOfTypeTexts) {
  // The wrapping words "list of" and "or null" are taken off to leave the module's type. Primitive
  // texts give an empty result, even "optional text", which also has two words.
  EXPECT_EQ(named_type("list of DictationRecord"), "DictationRecord");
  EXPECT_EQ(named_type("DictationRecord or null"), "DictationRecord");
  EXPECT_EQ(named_type("AppSettingsPatch"), "AppSettingsPatch");
  for (std::string_view primitive : {"text", "optional text", "unsigned 64-bit", "null"}) {
    EXPECT_EQ(named_type(primitive), "") << primitive;
  }
}

}  // namespace
}  // namespace corvane::bindings
