// The command table's own types at the boundary: how each record argument is decoded, the names
// of the few types that are not described beside them, and the descriptions of every type the
// rows and events carry.
//
// The core modules declare the types, their descriptions and their readers; the table is the one
// place that binds them to commands, so the decoders live here together rather than beside a
// module.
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

// The types whose shapes are not described beside them: the patch (the settings' members, each
// optional) and the language choice (its module's own writer and reader).
template <>
inline constexpr std::string_view kBoundaryName<settings::AppSettingsPatch> = "AppSettingsPatch";
template <>
inline constexpr std::string_view kBoundaryName<settings::LanguageChoice> = "LanguageChoice";

// Every type of the boundary: those the command rows' types reach (described records, tagged
// unions and enumerations, from their descriptions beside them), the events' payloads, and the
// few types described here; for build_type_registry.
std::span<const TypeDescription> described_types();

}  // namespace corvane::bindings
