/*
 * Builds the four kinds of insertion outcome and turns methods and statuses into their JSON texts.
 * Each factory sets just the fields its kind has, so an inserted outcome carries a method and no
 * reason, and a copied one the reverse. Status names are drawn from the record description, method
 * names from a table here.
 */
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
// The names stand in the order of the enumerators: accessibility is the second of both.
constexpr EnumNames<InsertionMethod, InsertionMethod::clipboard_paste> kInsertionMethodNames{
    "internal_editor", "accessibility", "clipboard_paste"};
}  // namespace

std::string_view insertion_method_name(InsertionMethod method) {
  return kInsertionMethodNames.name(method);
}

namespace {
const EnumNames<InsertionStatus, InsertionStatus::failed>& status_names() {
  // The tags come from describe_union, so renaming an alternative there changes the written status
  // too.
  return records::tag_names<InsertionOutcome, InsertionStatus, InsertionStatus::failed>();
}
}  // namespace

std::string_view insertion_status_name(InsertionStatus status) {
  return status_names().name(status);
}

void write_value(json::Writer& w, InsertionMethod method) {
  w.string(insertion_method_name(method));
}

void write_value(json::Writer& w, InsertionStatus status) {
  w.string(insertion_status_name(status));
}

std::span<const std::string_view> insertion_method_names() { return kInsertionMethodNames.names(); }
std::span<const std::string_view> insertion_status_names() { return status_names().names(); }

}  // namespace corvane::editor_insertion
