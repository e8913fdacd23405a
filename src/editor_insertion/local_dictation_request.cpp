#include "editor_insertion/local_dictation_request.hpp"

#include <utility>

#include "base/enum_names.hpp"
#include "base/json_writer.hpp"
#include "base/record_fields.hpp"

namespace corvane::editor_insertion {

LocalDictationRequest LocalDictationRequest::capture(std::string request_id,
                                                     std::string target_id) {
  return {Kind::capture, std::move(request_id), std::move(target_id), {}};
}

LocalDictationRequest LocalDictationRequest::insert(std::string request_id, std::string target_id,
                                                    std::string text) {
  return {Kind::insert, std::move(request_id), std::move(target_id), std::move(text)};
}

namespace {
constexpr EnumNames<LocalDictationRequest::Kind, LocalDictationRequest::Kind::insert> kKindNames{
    CORVANE_LOCAL_DICTATION_REQUEST_VARIANTS(CORVANE_VARIANT_TAG)};
}  // namespace

void write_value(json::Writer& w, const LocalDictationRequest& record) {
  const std::string_view tag_name = kKindNames.name(record.kind);
  w.begin_object();
  w.field("kind", tag_name);
  CORVANE_LOCAL_DICTATION_REQUEST_VARIANTS(CORVANE_WRITE_TAGGED_FIELDS)
  w.end_object();
}

}  // namespace corvane::editor_insertion
