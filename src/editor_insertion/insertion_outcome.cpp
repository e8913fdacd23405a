#include "editor_insertion/insertion_outcome.hpp"

#include <utility>

#include "base/enum_names.hpp"
#include "base/json_writer.hpp"
#include "base/record_fields.hpp"

namespace corvane::editor_insertion {

InsertionOutcome InsertionOutcome::inserted(InsertionMethod method,
                                            std::optional<SourceApplication> app) {
  return {InsertionStatus::inserted, method, std::nullopt, std::move(app)};
}

InsertionOutcome InsertionOutcome::unverified(std::optional<SourceApplication> app) {
  return {InsertionStatus::unverified, std::nullopt, std::nullopt, std::move(app)};
}

InsertionOutcome InsertionOutcome::copied(ErrorCode reason, std::optional<SourceApplication> app) {
  return {InsertionStatus::copied, std::nullopt, reason, std::move(app)};
}

InsertionOutcome InsertionOutcome::failed(ErrorCode reason, std::optional<SourceApplication> app) {
  return {InsertionStatus::failed, std::nullopt, reason, std::move(app)};
}

namespace {
constexpr EnumNames<InsertionMethod, InsertionMethod::clipboard_paste> kInsertionMethodNames{
    "internal_editor", "accessibility", "clipboard_paste"};
}  // namespace

std::string_view insertion_method_name(InsertionMethod method) {
  return kInsertionMethodNames.name(method);
}

namespace {
constexpr EnumNames<InsertionStatus, InsertionStatus::failed> kInsertionStatusNames{
    CORVANE_INSERTION_OUTCOME_VARIANTS(CORVANE_VARIANT_TAG)};
}  // namespace

std::string_view insertion_status_name(InsertionStatus status) {
  return kInsertionStatusNames.name(status);
}

void write_value(json::Writer& w, InsertionMethod method) {
  w.string(insertion_method_name(method));
}

void write_value(json::Writer& w, InsertionStatus status) {
  w.string(insertion_status_name(status));
}

void write_value(json::Writer& w, const InsertionOutcome& record) {
  const std::string_view tag_name = insertion_status_name(record.status);
  w.begin_object();
  w.field("status", tag_name);
  CORVANE_INSERTION_OUTCOME_VARIANTS(CORVANE_WRITE_TAGGED_FIELDS)
  w.end_object();
}

std::span<const std::string_view> insertion_method_names() { return kInsertionMethodNames.names(); }
std::span<const std::string_view> insertion_status_names() { return kInsertionStatusNames.names(); }

}  // namespace corvane::editor_insertion
