// The command table's own types at the boundary: how each record argument is decoded, the
// name under which each record, enumeration and error vocabulary of the rows and events crosses
// (what the rows' descriptions, and so the pages' generated bindings, call it), and the
// descriptions of all of them made from the types' own tables.
//
// The core modules declare the types and their readers; the table is the one place that binds
// them to commands, so the decoders and names live here together rather than beside a module.
#pragma once

#include <span>
#include <string_view>

#include "audio/devices.hpp"
#include "audio/recorder.hpp"
#include "bindings/arguments.hpp"
#include "bindings/boundary_type.hpp"
#include "bindings/type_registry.hpp"
#include "dictation/snapshot.hpp"
#include "dictionary/entry.hpp"
#include "editor_insertion/insertion_outcome.hpp"
#include "editor_insertion/local_dictation_request.hpp"
#include "history/records.hpp"
#include "lib/notetaker_events.hpp"
#include "model_store/download_snapshot.hpp"
#include "notetaker/commands.hpp"
#include "notetaker/records.hpp"
#include "notetaker/services.hpp"
#include "notetaker/summary_requests.hpp"
#include "permissions/permissions.hpp"
#include "scratchpad/notes.hpp"
#include "settings/app_settings.hpp"
#include "settings/languages.hpp"
#include "settings/onboarding.hpp"
#include "settings/patch.hpp"
#include "shortcut/controller.hpp"
#include "shortcut/function_key.hpp"
#include "shortcut/tap.hpp"
#include "snippets/store.hpp"
#include "transcription/registry.hpp"
#include "windows/close_states.hpp"
#include "windows/hub.hpp"

namespace corvane::bindings {

// The permission kind by its wire name; any other value is refused with the three names.
json::Read<permissions::PermissionKind> read_permission_kind(const json::Value& v);

template <>
struct ArgumentDecoder<settings::AppSettingsPatch>
    : DecodedBy<settings::AppSettingsPatch, &settings::deserialize_settings_patch> {};
template <>
struct ArgumentDecoder<settings::OnboardingProgress>
    : DecodedBy<settings::OnboardingProgress, &settings::deserialize_onboarding_progress> {};
template <>
struct ArgumentDecoder<permissions::PermissionKind>
    : DecodedBy<permissions::PermissionKind, &read_permission_kind> {};
template <>
struct ArgumentDecoder<dictionary::DictionaryEntryInput>
    : DecodedBy<dictionary::DictionaryEntryInput, &dictionary::read_dictionary_entry_input> {};
template <>
struct ArgumentDecoder<snippets::SnippetInput>
    : DecodedBy<snippets::SnippetInput, &snippets::read_snippet_input> {};
template <>
struct ArgumentDecoder<scratchpad::ScratchpadNoteInput>
    : DecodedBy<scratchpad::ScratchpadNoteInput, &scratchpad::read_note_input> {};
template <>
struct ArgumentDecoder<notetaker::NotetakerNoteInput>
    : DecodedBy<notetaker::NotetakerNoteInput, &notetaker::read_note_input> {};

// Arguments.
template <>
inline constexpr std::string_view kBoundaryName<settings::AppSettingsPatch> = "AppSettingsPatch";
template <>
inline constexpr std::string_view kBoundaryName<permissions::PermissionKind> = "PermissionKind";
template <>
inline constexpr std::string_view kBoundaryName<dictionary::DictionaryEntryInput> =
    "DictionaryEntryInput";

// Results.
template <>
inline constexpr std::string_view kBoundaryName<transcription::ModelStatus> = "ModelStatus";
template <>
inline constexpr std::string_view kBoundaryName<permissions::PermissionRequestOutcome> =
    "PermissionRequestOutcome";
template <>
inline constexpr std::string_view kBoundaryName<editor_insertion::InsertionOutcome> =
    "InsertionOutcome";
template <>
inline constexpr std::string_view kBoundaryName<notetaker::NotetakerSummaryAvailability> =
    "NotetakerSummaryAvailability";

// The types of records' members, variants and events.
template <>
inline constexpr std::string_view kBoundaryName<dictionary::DictionaryEntryKind> =
    "DictionaryEntryKind";
template <>
inline constexpr std::string_view kBoundaryName<dictionary::DictionaryEntrySource> =
    "DictionaryEntrySource";
template <>
inline constexpr std::string_view kBoundaryName<snippets::SnippetBlock> = "SnippetBlock";
template <>
inline constexpr std::string_view kBoundaryName<scratchpad::ScratchpadBlockKind> =
    "ScratchpadBlockKind";
template <>
inline constexpr std::string_view kBoundaryName<settings::OnboardingStepId> = "OnboardingStepId";
template <>
inline constexpr std::string_view kBoundaryName<permissions::PermissionState> = "PermissionState";
template <>
inline constexpr std::string_view kBoundaryName<dictation::DictationPhase> = "DictationPhase";
template <>
inline constexpr std::string_view kBoundaryName<editor_insertion::InsertionStatus> =
    "InsertionStatus";
template <>
inline constexpr std::string_view kBoundaryName<editor_insertion::InsertionMethod> =
    "InsertionMethod";
template <>
inline constexpr std::string_view kBoundaryName<editor_insertion::LocalDictationRequest> =
    "LocalDictationRequest";
template <>
inline constexpr std::string_view kBoundaryName<model_store::ModelDownloadPhase> =
    "ModelDownloadPhase";
template <>
inline constexpr std::string_view kBoundaryName<notetaker::NotetakerSource> = "NotetakerSource";
template <>
inline constexpr std::string_view kBoundaryName<notetaker::NotetakerSummaryStatus> =
    "NotetakerSummaryStatus";
template <>
inline constexpr std::string_view kBoundaryName<notetaker::NotetakerPhase> = "NotetakerPhase";
template <>
inline constexpr std::string_view kBoundaryName<audio::LevelReading> = "LevelReading";
template <>
inline constexpr std::string_view kBoundaryName<audio::AudioEvent> = "AudioEvent";
template <>
inline constexpr std::string_view kBoundaryName<windows::HubDestination> = "HubIntentDestination";
template <>
inline constexpr std::string_view kBoundaryName<windows::HubEditor> = "HubIntentEditor";
template <>
inline constexpr std::string_view kBoundaryName<dictation::ShortcutAction> = "ShortcutAction";
template <>
inline constexpr std::string_view kBoundaryName<shortcut::FunctionRecordingMode> =
    "FunctionRecordingMode";
template <>
inline constexpr std::string_view kBoundaryName<settings::ShortcutMode> = "ShortcutMode";
template <>
inline constexpr std::string_view kBoundaryName<settings::LanguageChoice> = "LanguageChoice";
template <>
inline constexpr std::string_view kBoundaryName<settings::Appearance> = "Appearance";

// Error vocabularies (ErrorCode is the bindings' own).
template <>
inline constexpr std::string_view kBoundaryName<dictionary::DictionaryErrorCode> =
    "DictionaryErrorCode";
template <>
inline constexpr std::string_view kBoundaryName<snippets::SnippetErrorCode> = "SnippetErrorCode";
template <>
inline constexpr std::string_view kBoundaryName<notetaker::NotetakerError> = "NotetakerError";

// Every type of the boundary described from its own table (records from their field tables,
// enumerations with data from their variant tables, enumerations from their names, events
// from the value they wrap), for build_type_registry.
std::span<const TypeDescription> described_types();

}  // namespace corvane::bindings
