#include "lib/boundary_types.hpp"

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "editor_insertion/request_event.hpp"
#include "events/payloads.hpp"
#include "lib/command_table.hpp"

namespace corvane::bindings {

json::Read<permissions::PermissionKind> read_permission_kind(const json::Value& v) {
  if (!v.is_string()) return unexpected(json::invalid_type(v, "a permission kind"));
  const auto& name = v.get_ref<const std::string&>();
  if (auto kind = permissions::parse_permission_kind(name)) return *kind;
  return unexpected(json::unknown_variant(name, permissions::permission_kind_names()));
}

namespace {

// A type written as its one member.
template <class Wrapped>
TypeDescription wrapping(TypeCollector& reached, std::string_view name) {
  reached.add<Wrapped>();
  return newtype_description(name, type_text<Wrapped>());
}

// The patch has the settings' members, each of which the page may leave out.
TypeDescription settings_patch_description(TypeCollector& reached) {
  records::for_each_member<settings::AppSettings>(
      [&](const auto& m) { reached.add<typename std::remove_cvref_t<decltype(m)>::Value>(); });
  TypeDescription patch = describe_record_type<settings::AppSettings>();
  patch.name = kBoundaryName<settings::AppSettingsPatch>;
  for (FieldDescription& field : patch.fields) field.optional = true;
  return patch;
}

// The types whose shapes are not described beside them: the events' payloads that wrap one value
// or none, and the settings' own forms.
std::vector<TypeDescription> own_types(TypeCollector& reached) {
  using namespace shortcut;
  using namespace windows;
  return {
      wrapping<dictation::ShortcutAction>(reached, ShortcutActionEvent::kPayloadType),
      wrapping<std::string>(reached, ShortcutCaptureEvent::kPayloadType),
      wrapping<FunctionRecordingMode>(reached, FunctionRecordingModeEvent::kPayloadType),
      wrapping<HubIntent>(reached, HubIntentEvent::kPayloadType),
      wrapping<bool>(reached, ScratchpadCloseRequest::kPayloadType),
      wrapping<notetaker::NotetakerError>(reached, "NotetakerActionErrorEvent"),
      wrapping<dictation::DictationSnapshot>(reached, "DictationStateEvent"),
      wrapping<notetaker::NotetakerSnapshot>(reached, "NotetakerStateEvent"),
      wrapping<editor_insertion::LocalDictationRequest>(
          reached, editor_insertion::LocalDictationRequestEvent::kPayloadType),
      unit_description(events::HistoryChangedEvent::kPayloadType),
      // Its writer and reader are its module's own (settings/json_fields.hpp): the two forms.
      tagged_description(kBoundaryName<settings::LanguageChoice>, "kind",
                         {VariantDescription{"auto", {}, {}},
                          VariantDescription{"specific", {{"language", "text", false}}, {}}},
                         TypeKind::adjacently_tagged_enumeration),
      settings_patch_description(reached),
  };
}

}  // namespace

std::span<const TypeDescription> described_types() {
  static const std::vector<TypeDescription> types = [] {
    TypeCollector reached;
    std::vector<TypeDescription> all = own_types(reached);
    for (const CommandRow& row : command_rows()) {
      for (CollectTypes collect : row.types) collect(reached);
    }
    // The event payloads that are described themselves: the event list names its payloads only.
    reached.add<windows::NotetakerCloseRequest>();
    reached.add<lib::NotetakerChangedEvent>();
    reached.add<audio::AudioEvent>();
    for (TypeDescription& type : reached.take()) all.push_back(std::move(type));
    // A type described twice (here and by its description) is a fault of the descriptions.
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
