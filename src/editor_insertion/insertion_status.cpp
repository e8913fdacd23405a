/*
 * Converts an insertion status to its stored text and back through one table, and writes a status
 * or a source application as JSON.
 */
#include "editor_insertion/insertion_status.hpp"

#include <array>

#include "base/json_writer.hpp"

namespace corvane::editor_insertion {
namespace {
// Indexed by the enumerator's value, so a new status needs its text at the same position.
constexpr std::array<std::string_view, 4> kStatusTexts = {"inserted", "unverified", "copied",
                                                          "failed"};
}  // namespace

std::string_view insertion_status_text(InsertionStatus status) {
  return kStatusTexts[static_cast<std::size_t>(status)];
}

std::optional<InsertionStatus> parse_insertion_status(std::string_view text) {
  // Matching is exact: "copied" is found at index 2 and becomes InsertionStatus::copied, while
  // "Copied" gives nothing.
  for (std::size_t i = 0; i < kStatusTexts.size(); ++i) {
    if (kStatusTexts[i] == text) return static_cast<InsertionStatus>(i);
  }
  return std::nullopt;
}

void write_value(json::Writer& w, InsertionStatus status) {
  w.string(insertion_status_text(status));
}

void write_value(json::Writer& w, const SourceApplication& app) {
  w.begin_object();
  w.field("name", app.name);
  w.field("bundle_id", app.bundle_id);
  w.end_object();
}

}  // namespace corvane::editor_insertion
