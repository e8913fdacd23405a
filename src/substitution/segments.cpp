/*
 * Builds the segment list of a pass and flattens it, walking the segments once and growing plain
 * text and HTML side by side.
 */
#include "substitution/segments.hpp"

#include "snippets/document.hpp"

namespace corvane::substitution {

void push_source_text(std::vector<SubstitutionSegment>& segments, std::string_view text) {
  if (text.empty()) return;
  if (!segments.empty()) {
    if (auto* source = std::get_if<SourceSegment>(&segments.back())) {
      // Merging lets a suffix ")," and the following text " ok" become the single segment "), ok".
      source->text += text;
      return;
    }
  }
  segments.emplace_back(SourceSegment{std::string(text)});
}

SubstitutionOutput join_segments(const AppliedSubstitutions& applied) {
  SubstitutionOutput out;
  const bool any_applied = !applied.applied_ids.empty();
  std::string html;
  for (const auto& segment : applied.segments) {
    if (const auto* source = std::get_if<SourceSegment>(&segment)) {
      out.text += source->text;
      if (any_applied) snippets::append_escaped_html(html, source->text);
    } else {
      const auto& replacement = std::get<ReplacementSegment>(segment);
      out.text += replacement.text;
      html += replacement.html;
    }
  }
  // Decided by the applied ids, not by the HTML's content: a rule with empty HTML still makes the
  // value present, even if the string is empty.
  if (any_applied) out.html = std::move(html);
  out.applied_rule_ids.assign(applied.applied_ids.begin(), applied.applied_ids.end());
  return out;
}

}  // namespace corvane::substitution
