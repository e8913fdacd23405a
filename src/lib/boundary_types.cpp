#include "lib/boundary_types.hpp"

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "base/record_fields.hpp"
#include "editor_insertion/request_event.hpp"
#include "events/payloads.hpp"
#include "lib/command_table.hpp"

namespace corvane::bindings {

json::Read<permissions::PermissionKind> read_permission_kind(const json::Value& v) {
  if (!v.is_string()) return unexpected(json::invalid_type(v, "a permission kind"));
  const auto& name = v.get_ref<const std::string&>();
  if (auto kind = permissions::parse_permission_kind(name)) return *kind;
  return unexpected(
      json::unknown_variant(name, {"microphone", "accessibility", "input_monitoring"}));
}

namespace {

// The type text of T, after adding the described records T reaches to `reached`.
template <class T>
std::string reached_text(TypeCollector& reached) {
  reached.add<T>();
  return type_text<T>();
}

// The name of a variant's type: a described record's, else its kBoundaryName (empty for none).
template <class T>
std::string_view variant_record_name() {
  if constexpr (records::Described<T>) {
    return records::description_of<T>().name;
  } else {
    return kBoundaryName<T>;
  }
}

// One field table line as its description, typed by the member of the `Record` in scope.
#define CORVANE_DESCRIBE_MEMBER(key, member, codec, stored) \
  FieldDescription{key, reached_text<decltype(Record::member)>(reached), false},

// A record described from its field table.
#define CORVANE_DESCRIBE_RECORD(Type, FIELDS)                                          \
  [&] {                                                                                \
    using Record = Type;                                                               \
    return record_description(kBoundaryName<Type>, {FIELDS(CORVANE_DESCRIBE_MEMBER)}); \
  }()

// One variant table line as its description; a variant whose members are a named record's
// refers to that record.
#define CORVANE_DESCRIBE_VARIANT(tag, Type, FIELDS)                                           \
  VariantDescription{tag,                                                                     \
                     [&] {                                                                    \
                       using Record [[maybe_unused]] = Type;                                  \
                       return std::vector<FieldDescription>{FIELDS(CORVANE_DESCRIBE_MEMBER)}; \
                     }(),                                                                     \
                     variant_record_name<Type>()},

// The patch has the settings' members, each of which the page may leave out.
TypeDescription settings_patch_description() {
  TypeDescription patch = describe_record_type<settings::AppSettings>();
  patch.name = kBoundaryName<settings::AppSettingsPatch>;
  for (FieldDescription& field : patch.fields) field.optional = true;
  return patch;
}

template <class E>
TypeDescription names_of(std::span<const std::string_view> names) {
  return names_description(kBoundaryName<E>, names);
}

// A type written as its one member.
template <class Wrapped>
TypeDescription wrapping(TypeCollector& reached, std::string_view name) {
  return newtype_description(name, reached_text<Wrapped>(reached));
}

std::vector<TypeDescription> dictionary_types(TypeCollector& reached) {
  using namespace dictionary;
  return {
      names_of<DictionaryEntryKind>(kind_names()),
      names_of<DictionaryEntrySource>(source_names()),
      tagged_description(kBoundaryName<DictionaryEntryInput>, "kind",
                         {CORVANE_DICTIONARY_ENTRY_INPUT_VARIANTS(CORVANE_DESCRIBE_VARIANT)}),
      names_of<DictionaryErrorCode>(dictionary::error_code_names()),
  };
}

std::vector<TypeDescription> snippet_types(TypeCollector& reached) {
  using namespace snippets;
  return {
      tagged_description(kBoundaryName<SnippetBlock>, "kind",
                         {CORVANE_SNIPPET_BLOCK_VARIANTS(CORVANE_DESCRIBE_VARIANT)}),
      names_of<SnippetErrorCode>(snippets::error_code_names()),
  };
}

std::vector<TypeDescription> scratchpad_types(TypeCollector&) {
  using namespace scratchpad;
  return {
      names_of<ScratchpadBlockKind>(block_kind_names()),
  };
}

std::vector<TypeDescription> shortcut_and_window_types(TypeCollector& reached) {
  using namespace shortcut;
  using namespace windows;
  return {
      names_of<dictation::ShortcutAction>(shortcut_action_names()),
      wrapping<dictation::ShortcutAction>(reached, ShortcutActionEvent::kPayloadType),
      wrapping<std::string>(reached, ShortcutCaptureEvent::kPayloadType),
      names_of<FunctionRecordingMode>(function_recording_mode_names()),
      wrapping<FunctionRecordingMode>(reached, FunctionRecordingModeEvent::kPayloadType),
      names_of<HubDestination>(destination_names()),
      names_of<HubEditor>(editor_names()),
      wrapping<HubIntent>(reached, HubIntentEvent::kPayloadType),
      wrapping<bool>(reached, ScratchpadCloseRequest::kPayloadType),
      wrapping<notetaker::NotetakerError>(reached, "NotetakerActionErrorEvent"),
      wrapping<dictation::DictationSnapshot>(reached, "DictationStateEvent"),
      unit_description(events::HistoryChangedEvent::kPayloadType),
  };
}

std::vector<TypeDescription> settings_types(TypeCollector&) {
  using namespace settings;
  return {
      names_of<ErrorCode>(corvane::error_code_names()),
      names_of<ShortcutMode>(shortcut_mode_names()),
      // Its writer and reader are its module's own (settings/json_fields.hpp): the two forms.
      tagged_description(kBoundaryName<LanguageChoice>, "kind",
                         {VariantDescription{"auto", {}, {}},
                          VariantDescription{"specific", {{"language", "text", false}}, {}}},
                         TypeKind::adjacently_tagged_enumeration),
      names_of<Appearance>(appearance_names()),
      settings_patch_description(),
      names_of<OnboardingStepId>(onboarding_step_names()),
      names_of<permissions::PermissionState>(permissions::permission_state_names()),
      names_of<permissions::PermissionKind>(permissions::permission_kind_names()),
      names_of<permissions::PermissionRequestOutcome>(
          permissions::permission_request_outcome_names()),
  };
}

std::vector<TypeDescription> dictation_types(TypeCollector& reached) {
  using namespace dictation;
  using namespace editor_insertion;
  return {
      tagged_description(kBoundaryName<DictationPhase>, "status",
                         {CORVANE_DICTATION_PHASE_VARIANTS(CORVANE_DESCRIBE_VARIANT)}),
      names_of<transcription::ModelStatus>(transcription::model_status_names()),
      names_of<InsertionStatus>(insertion_status_names()),
      names_of<InsertionMethod>(insertion_method_names()),
      tagged_description(kBoundaryName<InsertionOutcome>, "status",
                         {CORVANE_INSERTION_OUTCOME_VARIANTS(CORVANE_DESCRIBE_VARIANT)}),
      tagged_description(kBoundaryName<LocalDictationRequest>, "kind",
                         {CORVANE_LOCAL_DICTATION_REQUEST_VARIANTS(CORVANE_DESCRIBE_VARIANT)}),
      wrapping<LocalDictationRequest>(reached, LocalDictationRequestEvent::kPayloadType),
  };
}

std::vector<TypeDescription> audio_and_model_types(TypeCollector& reached) {
  using namespace audio;
  using namespace transcription;
  using namespace model_store;
  return {
      CORVANE_DESCRIBE_RECORD(LevelReading, CORVANE_LEVEL_READING_FIELDS),
      tagged_description(kBoundaryName<AudioEvent>, "type",
                         {CORVANE_AUDIO_EVENT_VARIANTS(CORVANE_DESCRIBE_VARIANT)}),
      names_of<ModelDownloadPhase>(model_download_phase_names()),
  };
}

std::vector<TypeDescription> notetaker_types(TypeCollector& reached) {
  using namespace notetaker;
  return {
      names_of<NotetakerError>(error_names()),
      names_of<NotetakerSummaryStatus>(summary_status_names()),
      names_of<NotetakerSource>(source_names()),
      names_of<NotetakerPhase>(phase_names()),
      names_of<NotetakerSummaryAvailability>(availability_names()),
      wrapping<NotetakerSnapshot>(reached, "NotetakerStateEvent"),
  };
}

#undef CORVANE_DESCRIBE_VARIANT
#undef CORVANE_DESCRIBE_RECORD
#undef CORVANE_DESCRIBE_MEMBER

}  // namespace

std::span<const TypeDescription> described_types() {
  static const std::vector<TypeDescription> types = [] {
    TypeCollector reached;
    std::vector<TypeDescription> all;
    for (auto describe :
         {dictionary_types, snippet_types, scratchpad_types, shortcut_and_window_types,
          settings_types, dictation_types, audio_and_model_types, notetaker_types}) {
      for (TypeDescription& type : describe(reached)) all.push_back(std::move(type));
    }
    for (const CommandRow& row : command_rows()) {
      for (CollectTypes collect : row.types) collect(reached);
    }
    // The event payloads that are records themselves: the event list names its payloads only.
    reached.add<windows::NotetakerCloseRequest>();
    reached.add<lib::NotetakerChangedEvent>();
    for (TypeDescription& type : reached.take()) all.push_back(std::move(type));
    // A type described twice (by a table here and by its description) is a fault of the tables.
    for (std::size_t i = 0; i < all.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (all[i].name != all[j].name) continue;
        std::fprintf(stderr, "[bindings] the type %.*s is described twice\n",
                     static_cast<int>(all[i].name.size()), all[i].name.data());
        std::abort();
      }
    }
    return all;
  }();
  return types;
}

}  // namespace corvane::bindings
