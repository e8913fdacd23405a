#include "editor_insertion/insertion_outcome.hpp"

#include <utility>

#include "base/enum_names.hpp"
#include "base/json_writer.hpp"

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
    "inserted", "unverified", "copied", "failed"};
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

void write_value(json::Writer& w, const SourceApplication& app) {
  w.begin_object();
  w.field("name", app.name);
  w.field("bundle_id", app.bundle_id);
  w.end_object();
}

void write_value(json::Writer& w, const InsertionOutcome& outcome) {
  w.begin_object();
  w.field("status", outcome.status);
  if (outcome.status == InsertionStatus::inserted) w.field("method", outcome.method);
  if (outcome.status == InsertionStatus::copied || outcome.status == InsertionStatus::failed) {
    w.field("reason", outcome.reason);
  }
  w.field("source_app", outcome.source_app);
  w.end_object();
}

std::span<const std::string_view> insertion_method_names() { return kInsertionMethodNames.names(); }
std::span<const std::string_view> insertion_status_names() { return kInsertionStatusNames.names(); }

}  // namespace corvane::editor_insertion
