#include "bindings/type_registry.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "events/registry.hpp"

namespace corvane::bindings {
namespace {

using K = TypeKind;

std::vector<TypeDescription> describe_types() {
  return {
      {"DictionaryEntry",
       "dictionary",
       K::record,
       "object",
       {"DictionaryEntryKind", "DictionaryEntrySource"}},
      {"DictionaryEntryKind",
       "dictionary",
       K::string_enumeration,
       "\"vocabulary\" or \"replacement\"",
       {}},
      {"DictionaryEntrySource",
       "dictionary",
       K::string_enumeration,
       "\"manual\" or \"learned\"",
       {}},
      {"DictionaryEntryInput",
       "dictionary",
       K::tagged_enumeration,
       "tag \"kind\": \"vocabulary\" or \"replacement\" variant",
       {}},
      {"DictionaryPage", "dictionary", K::record, "{items, next_cursor}", {"DictionaryEntry"}},
      {"DictionaryErrorCode", "dictionary", K::string_enumeration, "8 codes", {}},
      {"SnippetDocument", "snippets", K::record, "{blocks}", {"SnippetBlock"}},
      {"SnippetBlock",
       "snippets",
       K::tagged_enumeration,
       "tag \"kind\": \"paragraph\", \"bullet_list\", \"ordered_list\"",
       {"SnippetSpan", "SnippetListItem"}},
      {"SnippetListItem", "snippets", K::record, "{spans}", {"SnippetSpan"}},
      {"SnippetSpan", "snippets", K::record, "{text, bold, italic, link}", {}},
      {"Snippet", "snippets", K::record, "object", {"SnippetDocument"}},
      {"SnippetInput", "snippets", K::record, "object", {"SnippetDocument"}},
      {"SnippetErrorCode", "snippets", K::string_enumeration, "6 codes", {}},
      {"ScratchpadBlockKind",
       "scratchpad",
       K::string_enumeration,
       "\"paragraph\", \"bullet\", \"numbered\"",
       {}},
      {"ScratchpadSpan", "scratchpad", K::record, "{text, bold, italic, underline}", {}},
      {"ScratchpadBlock",
       "scratchpad",
       K::record,
       "{kind, spans}",
       {"ScratchpadBlockKind", "ScratchpadSpan"}},
      {"ScratchpadDocument", "scratchpad", K::record, "{blocks}", {"ScratchpadBlock"}},
      {"ScratchpadNote", "scratchpad", K::record, "object", {"ScratchpadDocument"}},
      {"ScratchpadNoteInput", "scratchpad", K::record, "object", {"ScratchpadDocument"}},
      {"DictationRecord", "history", K::record, "object", {}},
      {"HistoryStats", "history", K::record, "object", {}},
      {"ShortcutAction",
       "shortcut",
       K::string_enumeration,
       "\"none\", \"start\", \"stop\", \"cancel\"",
       {}},
      {"ShortcutActionEvent", "shortcut", K::newtype, "string", {"ShortcutAction"}},
      {"ShortcutCaptureEvent", "shortcut", K::newtype, "string", {}},
      {"FunctionKeyTapStatus", "shortcut", K::record, "{installed, taken_shortcut}", {}},
      {"FunctionRecordingMode",
       "shortcut",
       K::string_enumeration,
       "\"idle\", \"held\", \"autonomous\"",
       {}},
      {"FunctionRecordingModeEvent", "shortcut", K::newtype, "string", {"FunctionRecordingMode"}},
      {"HubIntentDestination", "windows", K::string_enumeration, "\"settings\" or \"updates\"", {}},
      {"HubIntentEditor", "windows", K::string_enumeration, "\"languages\"", {}},
      {"HubIntent",
       "windows",
       K::record,
       "{destination, editor}",
       {"HubIntentDestination", "HubIntentEditor"}},
      {"HubIntentEvent", "windows", K::newtype, "object", {"HubIntent"}},
      {"ScratchpadCloseRequest", "windows", K::newtype, "true or false", {}},
      {"NotetakerCloseRequest", "windows", K::record, "{quit, request_id, cancelled}", {}},
      {"NotetakerActionErrorEvent", "native_bar", K::newtype, "string", {"NotetakerError"}},
      {"DictationStateEvent", "bindings", K::newtype, "object", {"DictationSnapshot"}},
      {"HistoryChangedEvent", "bindings", K::unit, "null", {}},
      {"ErrorCode", "error", K::string_enumeration, "16 codes", {}},
      {"ShortcutMode", "settings", K::string_enumeration, "\"hold\" or \"toggle\"", {}},
      {"LanguageChoice",
       "settings",
       K::adjacently_tagged_enumeration,
       "{\"kind\":\"auto\"} or {\"kind\":\"specific\",\"language\":...}",
       {}},
      {"LanguageOption", "settings", K::record, "object", {}},
      {"Appearance", "settings", K::string_enumeration, "\"system\", \"light\", \"dark\"", {}},
      {"AppSettings",
       "settings",
       K::record,
       "object",
       {"ShortcutMode", "LanguageChoice", "Appearance"}},
      {"AppSettingsPatch",
       "settings",
       K::record,
       "object",
       {"ShortcutMode", "LanguageChoice", "Appearance"}},
      {"OnboardingStepId", "settings", K::string_enumeration, "11 kebab-case ids", {}},
      {"OnboardingProgress", "settings", K::record, "object", {"OnboardingStepId"}},
      {"PermissionState", "permissions", K::string_enumeration, "4 values", {}},
      {"PermissionKind", "permissions", K::string_enumeration, "3 values", {}},
      {"PermissionSnapshot", "permissions", K::record, "object", {"PermissionState"}},
      {"PermissionRequestOutcome", "permissions", K::string_enumeration, "4 values", {}},
      {"DictationPhase",
       "dictation",
       K::tagged_enumeration,
       "tag \"status\": 8 variants",
       {"InsertionStatus", "PracticeOutput", "ErrorCode"}},
      {"PracticeOutput", "dictation", K::record, "object", {}},
      {"DictationSnapshot", "dictation", K::record, "object", {"DictationPhase"}},
      {"ModelStatus",
       "dictation",
       K::string_enumeration,
       "\"checking\", \"loading\", \"ready\", \"repair_needed\"",
       {}},
      {"InsertionStatus",
       "dictation",
       K::string_enumeration,
       "\"inserted\", \"unverified\", \"copied\", \"failed\"",
       {}},
      {"SourceApplication", "dictation", K::record, "object", {}},
      {"InsertionMethod", "dictation", K::string_enumeration, "3 values", {}},
      {"InsertionOutcome",
       "dictation",
       K::tagged_enumeration,
       "tag \"status\": 4 variants",
       {"InsertionMethod", "SourceApplication", "ErrorCode"}},
      {"LocalDictationRequest",
       "editor_insertion",
       K::tagged_enumeration,
       "tag \"kind\": \"capture\" or \"insert\"",
       {}},
      {"LocalDictationRequestEvent",
       "editor_insertion",
       K::newtype,
       "object",
       {"LocalDictationRequest"}},
      {"LevelReading", "audio", K::record, "{rms, peak, elapsed_ms}", {}},
      {"AudioEvent", "audio", K::tagged_enumeration, "tag \"type\": 4 variants", {"LevelReading"}},
      {"InputDevice", "audio", K::record, "{id, name, is_default}", {}},
      {"SpeechModelDescriptor", "transcription", K::record, "object", {}},
      {"SpeechModelInfo",
       "transcription",
       K::record,
       "object",
       {"SpeechModelDescriptor", "ModelStatus"}},
      {"ModelDownloadPhase", "model_store", K::string_enumeration, "5 values", {}},
      {"ModelDownloadSnapshot",
       "model_store",
       K::record,
       "object",
       {"ModelDownloadPhase", "ErrorCode"}},
      {"NotetakerError", "notetaker", K::string_enumeration, "20 codes", {}},
      {"NotetakerSummaryStatus", "notetaker", K::string_enumeration, "6 values", {}},
      {"NotetakerSource",
       "notetaker",
       K::string_enumeration,
       "\"microphone\", \"system_audio\", \"gap\"",
       {}},
      {"NotetakerSegment", "notetaker", K::record, "object", {"NotetakerSource"}},
      {"NotetakerNote",
       "notetaker",
       K::record,
       "object",
       {"NotetakerSummaryStatus", "NotetakerSegment"}},
      {"NotetakerNoteInput", "notetaker", K::record, "object", {}},
      {"NotetakerPhase", "notetaker_runtime", K::string_enumeration, "7 values", {}},
      {"NotetakerSummaryAvailability", "notetaker_runtime", K::string_enumeration, "5 values", {}},
      {"NotetakerSnapshot",
       "notetaker_runtime",
       K::record,
       "object",
       {"NotetakerPhase", "NotetakerError"}},
      {"NotetakerStateEvent", "notetaker_bindings", K::newtype, "object", {"NotetakerSnapshot"}},
      {"NotetakerChangedEvent", "notetaker_bindings", K::record, "{id}", {}},
  };
}

const TypeDescription& find_type(std::string_view name) {
  for (const TypeDescription& type : boundary_types()) {
    if (type.name == name) return type;
  }
  // A name the boundary uses without a description is a fault of these tables.
  std::fprintf(stderr, "[bindings] no description of the type %.*s\n",
               static_cast<int>(name.size()), name.data());
  std::abort();
}

void add_type(std::vector<const TypeDescription*>& registry, std::string_view name) {
  if (name.empty()) return;
  const TypeDescription& type = find_type(name);
  if (std::find(registry.begin(), registry.end(), &type) != registry.end()) return;
  registry.push_back(&type);
  for (std::string_view reference : type.references) add_type(registry, reference);
}

}  // namespace

std::span<const TypeDescription> boundary_types() {
  static const std::vector<TypeDescription> types = describe_types();
  return types;
}

TypeRegistry build_type_registry(std::span<const CommandRow> commands) {
  std::vector<const TypeDescription*> registry;
  for (const CommandRow& command : commands) {
    for (const CommandParameter& parameter : command.description.parameters) {
      add_type(registry, named_type(parameter.type));
    }
    add_type(registry, named_type(command.description.result));
    add_type(registry, command.description.errors);
  }
  const std::size_t from_commands = registry.size();
  for (const events::EventDescription& event : events::kAppEvents) {
    add_type(registry, event.payload_type);
  }
  return TypeRegistry{std::move(registry), from_commands};
}

std::string_view named_type(std::string_view type) {
  constexpr std::string_view kList = "list of ";
  constexpr std::string_view kOrNull = " or null";
  if (type.starts_with(kList)) type.remove_prefix(kList.size());
  if (type.ends_with(kOrNull)) type.remove_suffix(kOrNull.size());
  for (std::string_view primitive : {"text", "optional text", "boolean", "unsigned 32-bit",
                                     "unsigned 64-bit", "signed 64-bit", "null"}) {
    if (type == primitive) return {};
  }
  return type;
}

}  // namespace corvane::bindings
