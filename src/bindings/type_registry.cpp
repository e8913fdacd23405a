#include "bindings/type_registry.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/enum_names.hpp"
#include "events/registry.hpp"

namespace corvane::bindings {
namespace {

using K = TypeKind;

// A hand-described type: its description without members or names.
struct Hand {
  std::string_view name;
  std::string_view module;
  TypeKind kind;
  std::string_view wire_form;
  std::vector<std::string> references;
};

std::vector<TypeDescription> describe_types() {
  const std::vector<Hand> hand = {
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
      {"LanguageChoice",
       "settings",
       K::adjacently_tagged_enumeration,
       "{\"kind\":\"auto\"} or {\"kind\":\"specific\",\"language\":...}",
       {}},
      {"LanguageOption", "settings", K::record, "object", {}},
      {"OnboardingStepId", "settings", K::string_enumeration, "11 kebab-case ids", {}},
      {"OnboardingProgress", "settings", K::record, "object", {"OnboardingStepId"}},
      {"PermissionSnapshot", "permissions", K::record, "object", {"PermissionState"}},
      {"DictationPhase",
       "dictation",
       K::tagged_enumeration,
       "tag \"status\": 8 variants",
       {"InsertionStatus", "PracticeOutput", "ErrorCode"}},
      {"PracticeOutput", "dictation", K::record, "object", {}},
      {"DictationSnapshot", "dictation", K::record, "object", {"DictationPhase"}},
      {"SourceApplication", "dictation", K::record, "object", {}},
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
      {"SpeechModelDescriptor", "transcription", K::record, "object", {}},
      {"SpeechModelInfo",
       "transcription",
       K::record,
       "object",
       {"SpeechModelDescriptor", "ModelStatus"}},
      {"ModelDownloadSnapshot",
       "model_store",
       K::record,
       "object",
       {"ModelDownloadPhase", "ErrorCode"}},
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
  std::vector<TypeDescription> types;
  for (const Hand& type : hand) {
    types.push_back(
        {type.name, type.module, type.kind, std::string(type.wire_form), type.references, {}, {}});
  }
  return types;
}

const TypeDescription& find_type(std::span<const TypeDescription> described,
                                 std::string_view name) {
  for (const TypeDescription& type : described) {
    if (type.name == name) return type;
  }
  for (const TypeDescription& type : boundary_types()) {
    if (type.name == name) return type;
  }
  // A name the boundary uses without a description is a fault of these tables.
  std::fprintf(stderr, "[bindings] no description of the type %.*s\n",
               static_cast<int>(name.size()), name.data());
  std::abort();
}

void add_type(std::vector<const TypeDescription*>& registry,
              std::span<const TypeDescription> described, std::string_view name) {
  if (name.empty()) return;
  const TypeDescription& type = find_type(described, name);
  if (std::find(registry.begin(), registry.end(), &type) != registry.end()) return;
  registry.push_back(&type);
  for (const std::string& reference : type.references) add_type(registry, described, reference);
}

constexpr EnumNames<TypeKind, TypeKind::unit> kKindNames{"record",
                                                         "string_enumeration",
                                                         "tagged_enumeration",
                                                         "adjacently_tagged_enumeration",
                                                         "newtype",
                                                         "unit"};

}  // namespace

std::span<const TypeDescription> boundary_types() {
  static const std::vector<TypeDescription> types = describe_types();
  return types;
}

std::string_view type_kind_name(TypeKind kind) { return kKindNames.name(kind); }

TypeDescription record_description(std::string_view name, std::string_view module,
                                   std::vector<FieldDescription> fields) {
  TypeDescription type{name, module, K::record, "object", {}, std::move(fields), {}};
  for (const FieldDescription& field : type.fields) {
    std::string_view reference = named_type(field.type);
    if (reference.empty()) continue;
    if (std::find(type.references.begin(), type.references.end(), reference) !=
        type.references.end()) {
      continue;
    }
    type.references.emplace_back(reference);
  }
  return type;
}

TypeDescription names_description(std::string_view name, std::string_view module,
                                  std::span<const std::string_view> names) {
  std::string wire_form;
  for (std::string_view each : names) {
    if (!wire_form.empty()) wire_form += ", ";
    wire_form += '"';
    wire_form += each;
    wire_form += '"';
  }
  return TypeDescription{name,
                         module,
                         K::string_enumeration,
                         std::move(wire_form),
                         {},
                         {},
                         std::vector<std::string_view>(names.begin(), names.end())};
}

TypeRegistry build_type_registry(std::span<const CommandRow> commands,
                                 std::span<const TypeDescription> described) {
  std::vector<const TypeDescription*> registry;
  for (const CommandRow& command : commands) {
    for (const CommandParameter& parameter : command.description.parameters) {
      add_type(registry, described, named_type(parameter.type));
    }
    add_type(registry, described, named_type(command.description.result));
    add_type(registry, described, command.description.errors);
  }
  const std::size_t from_commands = registry.size();
  for (const events::EventDescription& event : events::kAppEvents) {
    add_type(registry, described, event.payload_type);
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
