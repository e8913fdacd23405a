#include "lib/boundary_types.hpp"

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "base/record_fields.hpp"
#include "editor_insertion/request_event.hpp"
#include "events/payloads.hpp"

namespace corvane::bindings {

json::Read<permissions::PermissionKind> read_permission_kind(const json::Value& v) {
  if (!v.is_string()) return unexpected(json::invalid_type(v, "a permission kind"));
  const auto& name = v.get_ref<const std::string&>();
  if (auto kind = permissions::parse_permission_kind(name)) return *kind;
  return unexpected(
      json::unknown_variant(name, {"microphone", "accessibility", "input_monitoring"}));
}

namespace {

// One field table line as its description, typed by the member of the `Record` in scope.
#define CORVANE_DESCRIBE_MEMBER(key, member, codec, stored) \
  FieldDescription{key, type_text<decltype(Record::member)>(), false},

// A record described from its field table.
#define CORVANE_DESCRIBE_RECORD(Type, FIELDS)                                          \
  [] {                                                                                 \
    using Record = Type;                                                               \
    return record_description(kBoundaryName<Type>, {FIELDS(CORVANE_DESCRIBE_MEMBER)}); \
  }()

// One variant table line as its description; a variant whose members are a named record's
// refers to that record.
#define CORVANE_DESCRIBE_VARIANT(tag, Type, FIELDS)                                           \
  VariantDescription{tag,                                                                     \
                     [] {                                                                     \
                       using Record [[maybe_unused]] = Type;                                  \
                       return std::vector<FieldDescription>{FIELDS(CORVANE_DESCRIBE_MEMBER)}; \
                     }(),                                                                     \
                     kBoundaryName<Type>},

// The settings record's members from its field table, each typed by the record's member (so the
// patch, whose members may all be left out, has the record's types).
std::vector<FieldDescription> app_settings_fields(bool optional) {
  std::vector<FieldDescription> fields =
      CORVANE_DESCRIBE_RECORD(settings::AppSettings, CORVANE_APP_SETTINGS_FIELDS).fields;
  for (FieldDescription& field : fields) field.optional = optional;
  return fields;
}

template <class E>
TypeDescription names_of(std::span<const std::string_view> names) {
  return names_description(kBoundaryName<E>, names);
}

// A type written as its one member.
template <class Wrapped>
TypeDescription wrapping(std::string_view name) {
  return newtype_description(name, type_text<Wrapped>());
}

std::vector<TypeDescription> dictionary_types() {
  using namespace dictionary;
  return {
      CORVANE_DESCRIBE_RECORD(DictionaryEntry, CORVANE_DICTIONARY_ENTRY_FIELDS),
      names_of<DictionaryEntryKind>(kind_names()),
      names_of<DictionaryEntrySource>(source_names()),
      tagged_description(kBoundaryName<DictionaryEntryInput>, "kind",
                         {CORVANE_DICTIONARY_ENTRY_INPUT_VARIANTS(CORVANE_DESCRIBE_VARIANT)}),
      CORVANE_DESCRIBE_RECORD(DictionaryPage, CORVANE_DICTIONARY_PAGE_FIELDS),
      names_of<DictionaryErrorCode>(dictionary::error_code_names()),
  };
}

std::vector<TypeDescription> snippet_types() {
  using namespace snippets;
  return {
      CORVANE_DESCRIBE_RECORD(SnippetDocument, CORVANE_SNIPPET_DOCUMENT_FIELDS),
      tagged_description(kBoundaryName<SnippetBlock>, "kind",
                         {CORVANE_SNIPPET_BLOCK_VARIANTS(CORVANE_DESCRIBE_VARIANT)}),
      CORVANE_DESCRIBE_RECORD(SnippetListItem, CORVANE_SNIPPET_SPANS_FIELDS),
      CORVANE_DESCRIBE_RECORD(SnippetSpan, CORVANE_SNIPPET_SPAN_FIELDS),
      CORVANE_DESCRIBE_RECORD(Snippet, CORVANE_SNIPPET_FIELDS),
      CORVANE_DESCRIBE_RECORD(SnippetInput, CORVANE_SNIPPET_INPUT_FIELDS),
      names_of<SnippetErrorCode>(snippets::error_code_names()),
  };
}

std::vector<TypeDescription> scratchpad_types() {
  using namespace scratchpad;
  return {
      names_of<ScratchpadBlockKind>(block_kind_names()),
      CORVANE_DESCRIBE_RECORD(ScratchpadSpan, CORVANE_SCRATCHPAD_SPAN_FIELDS),
      CORVANE_DESCRIBE_RECORD(ScratchpadBlock, CORVANE_SCRATCHPAD_BLOCK_FIELDS),
      CORVANE_DESCRIBE_RECORD(ScratchpadDocument, CORVANE_SCRATCHPAD_DOCUMENT_FIELDS),
      CORVANE_DESCRIBE_RECORD(ScratchpadNote, CORVANE_SCRATCHPAD_NOTE_FIELDS),
      CORVANE_DESCRIBE_RECORD(ScratchpadNoteInput, CORVANE_SCRATCHPAD_NOTE_INPUT_FIELDS),
  };
}

std::vector<TypeDescription> shortcut_and_window_types() {
  using namespace shortcut;
  using namespace windows;
  return {
      names_of<dictation::ShortcutAction>(shortcut_action_names()),
      wrapping<dictation::ShortcutAction>(ShortcutActionEvent::kPayloadType),
      wrapping<std::string>(ShortcutCaptureEvent::kPayloadType),
      CORVANE_DESCRIBE_RECORD(FunctionKeyTapStatus, CORVANE_FUNCTION_KEY_TAP_STATUS_FIELDS),
      names_of<FunctionRecordingMode>(function_recording_mode_names()),
      wrapping<FunctionRecordingMode>(FunctionRecordingModeEvent::kPayloadType),
      names_of<HubDestination>(destination_names()),
      names_of<HubEditor>(editor_names()),
      CORVANE_DESCRIBE_RECORD(HubIntent, CORVANE_HUB_INTENT_FIELDS),
      wrapping<HubIntent>(HubIntentEvent::kPayloadType),
      wrapping<bool>(ScratchpadCloseRequest::kPayloadType),
      CORVANE_DESCRIBE_RECORD(NotetakerCloseRequest, CORVANE_NOTETAKER_CLOSE_REQUEST_FIELDS),
      wrapping<notetaker::NotetakerError>("NotetakerActionErrorEvent"),
      wrapping<dictation::DictationSnapshot>("DictationStateEvent"),
      unit_description(events::HistoryChangedEvent::kPayloadType),
  };
}

std::vector<TypeDescription> settings_types() {
  using namespace settings;
  return {
      names_of<ErrorCode>(corvane::error_code_names()),
      names_of<ShortcutMode>(shortcut_mode_names()),
      // Its writer and reader are its module's own (settings/json_fields.hpp): the two forms.
      tagged_description(kBoundaryName<LanguageChoice>, "kind",
                         {VariantDescription{"auto", {}, {}},
                          VariantDescription{"specific", {{"language", "text", false}}, {}}},
                         TypeKind::adjacently_tagged_enumeration),
      CORVANE_DESCRIBE_RECORD(LanguageOption, CORVANE_LANGUAGE_OPTION_FIELDS),
      names_of<Appearance>(appearance_names()),
      record_description(kBoundaryName<AppSettings>, app_settings_fields(false)),
      record_description(kBoundaryName<AppSettingsPatch>, app_settings_fields(true)),
      names_of<OnboardingStepId>(onboarding_step_names()),
      CORVANE_DESCRIBE_RECORD(OnboardingProgress, CORVANE_ONBOARDING_PROGRESS_FIELDS),
      names_of<permissions::PermissionState>(permissions::permission_state_names()),
      names_of<permissions::PermissionKind>(permissions::permission_kind_names()),
      names_of<permissions::PermissionRequestOutcome>(
          permissions::permission_request_outcome_names()),
      CORVANE_DESCRIBE_RECORD(permissions::PermissionSnapshot, CORVANE_PERMISSION_SNAPSHOT_FIELDS),
  };
}

std::vector<TypeDescription> dictation_types() {
  using namespace dictation;
  using namespace editor_insertion;
  return {
      tagged_description(kBoundaryName<DictationPhase>, "status",
                         {CORVANE_DICTATION_PHASE_VARIANTS(CORVANE_DESCRIBE_VARIANT)}),
      CORVANE_DESCRIBE_RECORD(PracticeOutput, CORVANE_PRACTICE_OUTPUT_FIELDS),
      CORVANE_DESCRIBE_RECORD(DictationSnapshot, CORVANE_DICTATION_SNAPSHOT_FIELDS),
      names_of<transcription::ModelStatus>(transcription::model_status_names()),
      names_of<InsertionStatus>(insertion_status_names()),
      CORVANE_DESCRIBE_RECORD(SourceApplication, CORVANE_SOURCE_APPLICATION_FIELDS),
      names_of<InsertionMethod>(insertion_method_names()),
      tagged_description(kBoundaryName<InsertionOutcome>, "status",
                         {CORVANE_INSERTION_OUTCOME_VARIANTS(CORVANE_DESCRIBE_VARIANT)}),
      tagged_description(kBoundaryName<LocalDictationRequest>, "kind",
                         {CORVANE_LOCAL_DICTATION_REQUEST_VARIANTS(CORVANE_DESCRIBE_VARIANT)}),
      wrapping<LocalDictationRequest>(LocalDictationRequestEvent::kPayloadType),
      CORVANE_DESCRIBE_RECORD(history::DictationRecord, CORVANE_DICTATION_RECORD_FIELDS),
      CORVANE_DESCRIBE_RECORD(history::HistoryStats, CORVANE_HISTORY_STATS_FIELDS),
  };
}

std::vector<TypeDescription> audio_and_model_types() {
  using namespace audio;
  using namespace transcription;
  using namespace model_store;
  return {
      CORVANE_DESCRIBE_RECORD(LevelReading, CORVANE_LEVEL_READING_FIELDS),
      tagged_description(kBoundaryName<AudioEvent>, "type",
                         {CORVANE_AUDIO_EVENT_VARIANTS(CORVANE_DESCRIBE_VARIANT)}),
      CORVANE_DESCRIBE_RECORD(InputDevice, CORVANE_INPUT_DEVICE_FIELDS),
      CORVANE_DESCRIBE_RECORD(SpeechModelDescriptor, CORVANE_SPEECH_MODEL_DESCRIPTOR_FIELDS),
      CORVANE_DESCRIBE_RECORD(SpeechModelInfo, CORVANE_SPEECH_MODEL_INFO_FIELDS),
      names_of<ModelDownloadPhase>(model_download_phase_names()),
      CORVANE_DESCRIBE_RECORD(ModelDownloadSnapshot, CORVANE_MODEL_DOWNLOAD_SNAPSHOT_FIELDS),
  };
}

std::vector<TypeDescription> notetaker_types() {
  using namespace notetaker;
  return {
      names_of<NotetakerError>(error_names()),
      names_of<NotetakerSummaryStatus>(summary_status_names()),
      names_of<NotetakerSource>(source_names()),
      CORVANE_DESCRIBE_RECORD(NotetakerSegment, CORVANE_NOTETAKER_SEGMENT_FIELDS),
      CORVANE_DESCRIBE_RECORD(NotetakerNote, CORVANE_NOTETAKER_NOTE_FIELDS),
      CORVANE_DESCRIBE_RECORD(NotetakerNoteInput, CORVANE_NOTETAKER_NOTE_INPUT_FIELDS),
      names_of<NotetakerPhase>(phase_names()),
      names_of<NotetakerSummaryAvailability>(availability_names()),
      CORVANE_DESCRIBE_RECORD(NotetakerSnapshot, CORVANE_NOTETAKER_SNAPSHOT_FIELDS),
      wrapping<NotetakerSnapshot>("NotetakerStateEvent"),
      CORVANE_DESCRIBE_RECORD(lib::NotetakerChangedEvent, CORVANE_NOTETAKER_CHANGED_EVENT_FIELDS),
  };
}

#undef CORVANE_DESCRIBE_VARIANT
#undef CORVANE_DESCRIBE_RECORD
#undef CORVANE_DESCRIBE_MEMBER

}  // namespace

std::span<const TypeDescription> described_types() {
  static const std::vector<TypeDescription> types = [] {
    std::vector<TypeDescription> all;
    for (auto describe :
         {dictionary_types, snippet_types, scratchpad_types, shortcut_and_window_types,
          settings_types, dictation_types, audio_and_model_types, notetaker_types}) {
      for (TypeDescription& type : describe()) all.push_back(std::move(type));
    }
    return all;
  }();
  return types;
}

}  // namespace corvane::bindings
