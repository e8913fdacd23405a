// The record type registry against the listing of the boundary's 77 types.
#include "bindings/type_registry.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <set>
#include <string>
#include <tuple>

#include "base/json_writer.hpp"
#include "lib/boundary_types.hpp"
#include "lib/command_table.hpp"

namespace corvane::bindings {
namespace {

using K = TypeKind;

struct Listed {
  std::string_view module;
  TypeKind kind;
};

const std::map<std::string_view, Listed>& listing() {
  static const std::map<std::string_view, Listed> types = {
      {"DictionaryEntry", {"dictionary", K::record}},
      {"DictionaryEntryKind", {"dictionary", K::string_enumeration}},
      {"DictionaryEntrySource", {"dictionary", K::string_enumeration}},
      {"DictionaryEntryInput", {"dictionary", K::tagged_enumeration}},
      {"DictionaryPage", {"dictionary", K::record}},
      {"DictionaryErrorCode", {"dictionary", K::string_enumeration}},
      {"SnippetDocument", {"snippets", K::record}},
      {"SnippetBlock", {"snippets", K::tagged_enumeration}},
      {"SnippetListItem", {"snippets", K::record}},
      {"SnippetSpan", {"snippets", K::record}},
      {"Snippet", {"snippets", K::record}},
      {"SnippetInput", {"snippets", K::record}},
      {"SnippetErrorCode", {"snippets", K::string_enumeration}},
      {"ScratchpadBlockKind", {"scratchpad", K::string_enumeration}},
      {"ScratchpadSpan", {"scratchpad", K::record}},
      {"ScratchpadBlock", {"scratchpad", K::record}},
      {"ScratchpadDocument", {"scratchpad", K::record}},
      {"ScratchpadNote", {"scratchpad", K::record}},
      {"ScratchpadNoteInput", {"scratchpad", K::record}},
      {"DictationRecord", {"history", K::record}},
      {"HistoryStats", {"history", K::record}},
      {"ShortcutAction", {"shortcut", K::string_enumeration}},
      {"ShortcutActionEvent", {"shortcut", K::newtype}},
      {"ShortcutCaptureEvent", {"shortcut", K::newtype}},
      {"FunctionKeyTapStatus", {"shortcut", K::record}},
      {"FunctionRecordingMode", {"shortcut", K::string_enumeration}},
      {"FunctionRecordingModeEvent", {"shortcut", K::newtype}},
      {"HubIntentDestination", {"windows", K::string_enumeration}},
      {"HubIntentEditor", {"windows", K::string_enumeration}},
      {"HubIntent", {"windows", K::record}},
      {"HubIntentEvent", {"windows", K::newtype}},
      {"ScratchpadCloseRequest", {"windows", K::newtype}},
      {"NotetakerCloseRequest", {"windows", K::record}},
      {"NotetakerActionErrorEvent", {"native_bar", K::newtype}},
      {"DictationStateEvent", {"bindings", K::newtype}},
      {"HistoryChangedEvent", {"bindings", K::unit}},
      {"ErrorCode", {"error", K::string_enumeration}},
      {"ShortcutMode", {"settings", K::string_enumeration}},
      {"LanguageChoice", {"settings", K::adjacently_tagged_enumeration}},
      {"LanguageOption", {"settings", K::record}},
      {"Appearance", {"settings", K::string_enumeration}},
      {"AppSettings", {"settings", K::record}},
      {"AppSettingsPatch", {"settings", K::record}},
      {"OnboardingStepId", {"settings", K::string_enumeration}},
      {"OnboardingProgress", {"settings", K::record}},
      {"PermissionState", {"permissions", K::string_enumeration}},
      {"PermissionKind", {"permissions", K::string_enumeration}},
      {"PermissionRequestOutcome", {"permissions", K::string_enumeration}},
      {"PermissionSnapshot", {"permissions", K::record}},
      {"DictationPhase", {"dictation", K::tagged_enumeration}},
      {"PracticeOutput", {"dictation", K::record}},
      {"DictationSnapshot", {"dictation", K::record}},
      {"ModelStatus", {"dictation", K::string_enumeration}},
      {"InsertionStatus", {"dictation", K::string_enumeration}},
      {"SourceApplication", {"dictation", K::record}},
      {"InsertionMethod", {"dictation", K::string_enumeration}},
      {"InsertionOutcome", {"dictation", K::tagged_enumeration}},
      {"LocalDictationRequest", {"editor_insertion", K::tagged_enumeration}},
      {"LocalDictationRequestEvent", {"editor_insertion", K::newtype}},
      {"LevelReading", {"audio", K::record}},
      {"AudioEvent", {"audio", K::tagged_enumeration}},
      {"InputDevice", {"audio", K::record}},
      {"SpeechModelDescriptor", {"transcription", K::record}},
      {"SpeechModelInfo", {"transcription", K::record}},
      {"ModelDownloadPhase", {"model_store", K::string_enumeration}},
      {"ModelDownloadSnapshot", {"model_store", K::record}},
      {"NotetakerError", {"notetaker", K::string_enumeration}},
      {"NotetakerSummaryStatus", {"notetaker", K::string_enumeration}},
      {"NotetakerSource", {"notetaker", K::string_enumeration}},
      {"NotetakerSegment", {"notetaker", K::record}},
      {"NotetakerNote", {"notetaker", K::record}},
      {"NotetakerNoteInput", {"notetaker", K::record}},
      {"NotetakerPhase", {"notetaker_runtime", K::string_enumeration}},
      {"NotetakerSummaryAvailability", {"notetaker_runtime", K::string_enumeration}},
      {"NotetakerSnapshot", {"notetaker_runtime", K::record}},
      {"NotetakerStateEvent", {"notetaker_bindings", K::newtype}},
      {"NotetakerChangedEvent", {"notetaker_bindings", K::record}},
  };
  return types;
}

TEST(TypeRegistry, DescribesEachOfTheSeventySevenTypesOnceWithItsModuleAndKind) {
  ASSERT_EQ(listing().size(), 77u);
  const TypeRegistry registry = build_type_registry(command_rows(), described_types());
  ASSERT_EQ(registry.types.size(), 77u);
  std::set<std::string_view> seen;
  for (const TypeDescription* type : registry.types) {
    EXPECT_TRUE(seen.insert(type->name).second) << type->name << " twice";
    auto listed = listing().find(type->name);
    ASSERT_NE(listed, listing().end()) << type->name;
    EXPECT_EQ(type->module, listed->second.module) << type->name;
    EXPECT_EQ(type->kind, listed->second.kind) << type->name;
    for (std::string_view reference : type->references) {
      EXPECT_TRUE(listing().contains(reference)) << type->name << " -> " << reference;
    }
  }
}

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
    EXPECT_EQ(i >= registry.from_commands, event_only.contains(registry.types[i]->name))
        << registry.types[i]->name;
  }
}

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

  const auto written = nlohmann::ordered_json::parse(json::to_text(settings::AppSettings{}));
  std::vector<std::string> keys;
  for (const auto& member : written.items()) keys.push_back(member.key());
  std::vector<std::string> described;
  for (const FieldDescription& field : settings->fields) {
    described.emplace_back(field.key);
    EXPECT_FALSE(field.optional) << field.key;
  }
  EXPECT_EQ(described, keys);
  EXPECT_EQ(settings->fields[4].type, "optional text");
  EXPECT_EQ(settings->fields[3].type, "list of text");
  EXPECT_EQ(settings->references,
            (std::vector<std::string>{"ShortcutMode", "LanguageChoice", "Appearance"}));

  ASSERT_EQ(patch->fields.size(), settings->fields.size());
  for (std::size_t i = 0; i < patch->fields.size(); ++i) {
    EXPECT_EQ(patch->fields[i].key, settings->fields[i].key);
    EXPECT_EQ(patch->fields[i].type, settings->fields[i].type);
    EXPECT_TRUE(patch->fields[i].optional) << patch->fields[i].key;
  }
}

// The unions the page checks its codes against are the names the core answers with.
TEST(TypeRegistry, VocabulariesCarryTheNamesTheCoreAnswersWith) {
  const TypeRegistry registry = build_type_registry(command_rows(), described_types());
  std::map<std::string_view, std::vector<std::string_view>> names;
  for (const TypeDescription* type : registry.types) {
    if (!type->names.empty()) names[type->name] = type->names;
  }
  EXPECT_EQ(names["ShortcutMode"], (std::vector<std::string_view>{"hold", "toggle"}));
  const std::vector<std::string_view>& codes = names["ErrorCode"];
  ASSERT_FALSE(codes.empty());
  for (std::size_t i = 0; i < codes.size(); ++i) {
    EXPECT_EQ(codes[i], error_code_name(static_cast<ErrorCode>(i)));
  }
  EXPECT_EQ(parse_error_code(codes.back()), ErrorCode::busy);
}

}  // namespace
}  // namespace corvane::bindings
