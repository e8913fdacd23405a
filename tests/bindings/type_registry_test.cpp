// The record type registry: the boundary's 77 types, each once, in the order they are met.
#include "bindings/type_registry.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <set>
#include <string>

#include "base/json_writer.hpp"
#include "lib/boundary_types.hpp"
#include "lib/command_table.hpp"

namespace corvane::bindings {
namespace {

// Checks that the registry is closed: names are distinct, and each name a type refers to is itself
// described.
TEST(TypeRegistry, DescribesEachOfTheSeventySevenTypesOnceWithWhatItRefersTo) {
  const TypeRegistry registry = build_type_registry(command_rows(), described_types());
  ASSERT_EQ(registry.types.size(), 77u);
  std::set<std::string_view> seen;
  for (const TypeDescription* type : registry.types) {
    // insert answers with a pair whose second member is false when the name was already in the
    // set, which is how a repeated type shows up.
    EXPECT_TRUE(seen.insert(type->name).second) << type->name << " twice";
  }
  // A second pass is needed because a type may refer to one described after it, as
  // DictationSnapshot comes before DictationPhase. The set of names must be complete before
  // references are looked up.
  for (const TypeDescription* type : registry.types) {
    for (std::string_view reference : type->references) {
      EXPECT_TRUE(seen.contains(reference)) << type->name << " -> " << reference;
    }
  }
}

// The registry holds the types met through commands first and the rest after them, with
// from_commands as the boundary index. With 77 types and a boundary of 57, places 57 to 76 are
// left for the twenty names listed here.
TEST(TypeRegistry, FiftySevenFromTheCommandsAndTwentyOnlyFromTheEvents) {
  const std::set<std::string_view> event_only = {"LocalDictationRequestEvent",
                                                 "DictationStateEvent",
                                                 "HistoryChangedEvent",
                                                 "ShortcutActionEvent",
                                                 "ShortcutCaptureEvent",
                                                 "FunctionRecordingModeEvent",
                                                 "HubIntentEvent",
                                                 "ScratchpadCloseRequest",
                                                 "NotetakerStateEvent",
                                                 "NotetakerChangedEvent",
                                                 "NotetakerActionErrorEvent",
                                                 "AudioEvent",
                                                 "NotetakerCloseRequest",
                                                 "LocalDictationRequest",
                                                 "LevelReading",
                                                 "ShortcutAction",
                                                 "FunctionRecordingMode",
                                                 "HubIntent",
                                                 "HubIntentDestination",
                                                 "HubIntentEditor"};
  const TypeRegistry registry = build_type_registry(command_rows(), described_types());
  ASSERT_EQ(registry.from_commands, 57u);
  for (std::size_t i = 0; i < registry.types.size(); ++i) {
    // Checks both directions at once: a listed name before the boundary fails, and so does an
    // unlisted name at or after it. Index 56 must be a command's type and index 57 an event's.
    EXPECT_EQ(i >= registry.from_commands, event_only.contains(registry.types[i]->name))
        << registry.types[i]->name;
  }
}

// Order is part of the registry's result, so reordering the command rows or a type's references
// can change it even when the set of types stays the same.
TEST(TypeRegistry, TypesAreDescribedInTheOrderTheyAreFirstMet) {
  const TypeRegistry registry = build_type_registry(command_rows(), described_types());
  // reply_editor_dictation brings its error vocabulary first; get_snapshot brings the snapshot
  // and, right after it, what the snapshot refers to.
  std::vector<std::string_view> first;
  for (std::size_t i = 0; i < 6; ++i) first.push_back(registry.types[i]->name);
  EXPECT_EQ(first, (std::vector<std::string_view>{"ErrorCode", "DictationSnapshot",
                                                  "DictationPhase", "InsertionStatus",
                                                  "PracticeOutput", "DictationRecord"}));
}

// What the page is told of the settings is what the core writes: the members in the written
// order with their type texts, and the patch takes each of them and may leave any out.
TEST(TypeRegistry, SettingsAreDescribedAsTheyAreWritten) {
  const TypeRegistry registry = build_type_registry(command_rows(), described_types());
  // Answers nullptr for a name the registry lacks. The pointers it gives are checked with
  // ASSERT_NE below before anything is read through them.
  auto find = [&](std::string_view name) -> const TypeDescription* {
    for (const TypeDescription* type : registry.types) {
      if (type->name == name) return type;
    }
    return nullptr;
  };
  const TypeDescription* settings = find("AppSettings");
  const TypeDescription* patch = find("AppSettingsPatch");
  ASSERT_NE(settings, nullptr);
  ASSERT_NE(patch, nullptr);

  // ordered_json keeps members in the order they were written, where the plain json type would
  // sort them by key and hide a difference in order.
  const auto written = nlohmann::ordered_json::parse(json::to_text(settings::AppSettings{}));
  std::vector<std::string> keys;
  for (const auto& member : written.items()) keys.push_back(member.key());
  std::vector<std::string> described;
  for (const FieldDescription& field : settings->fields) {
    described.emplace_back(field.key);
    // The settings are always written whole, so none of their fields may be marked optional. A
    // value that can be absent is expressed in the type text instead, as in "optional text" below.
    EXPECT_FALSE(field.optional) << field.key;
  }
  // Compares whole lists, so a member added to the writer but not to the description fails here,
  // as does one that is only moved.
  EXPECT_EQ(described, keys);
  // Positions count from zero in written order: fields[4] is the fifth member. Inserting a setting
  // ahead of it shifts these two checks.
  EXPECT_EQ(settings->fields[4].type, "optional text");
  EXPECT_EQ(settings->fields[3].type, "list of text");
  EXPECT_EQ(settings->references,
            (std::vector<std::string>{"ShortcutMode", "LanguageChoice", "Appearance"}));

  // Must be fatal, since the loop uses one index for both field lists.
  ASSERT_EQ(patch->fields.size(), settings->fields.size());
  for (std::size_t i = 0; i < patch->fields.size(); ++i) {
    EXPECT_EQ(patch->fields[i].key, settings->fields[i].key);
    EXPECT_EQ(patch->fields[i].type, settings->fields[i].type);
    // Key and type text match the settings field at the same place; being optional is the one
    // difference checked between the two.
    EXPECT_TRUE(patch->fields[i].optional) << patch->fields[i].key;
  }
}

// The unions the page checks its codes against are the names the core answers with.
TEST(TypeRegistry, VocabulariesCarryTheNamesTheCoreAnswersWith) {
  const TypeRegistry registry = build_type_registry(command_rows(), described_types());
  std::map<std::string_view, std::vector<std::string_view>> names;
  for (const TypeDescription* type : registry.types) {
    // Types without a list of names are left out of the map, so looking one up below yields an
    // empty list.
    if (!type->names.empty()) names[type->name] = type->names;
  }
  EXPECT_EQ(names["ShortcutMode"], (std::vector<std::string_view>{"hold", "toggle"}));
  const std::vector<std::string_view>& codes = names["ErrorCode"];
  // operator[] adds an empty list for a missing key, so this catches both an absent ErrorCode and
  // one without names. It also has to hold before codes.back() is called.
  ASSERT_FALSE(codes.empty());
  for (std::size_t i = 0; i < codes.size(); ++i) {
    // The position in the list is taken as the enumerator's value, so the names must follow the
    // enum's order with no gaps, starting from zero.
    EXPECT_EQ(codes[i], error_code_name(static_cast<ErrorCode>(i)));
  }
  // The loop covers just the names that are listed, so a list that stopped early would pass it.
  // Pinning the last name to busy closes that gap; a code added after busy means changing this
  // line.
  EXPECT_EQ(parse_error_code(codes.back()), ErrorCode::busy);
}

}  // namespace
}  // namespace corvane::bindings
