// The output of one substitution pass, and joining it into plain text and HTML.
//
// A pass yields an ordered list of segments: Source text copied from the input, and Replacement
// segments (one application of a rule). Replacement segments are views into the compiled rule
// set that produced them, so the set must outlive them; joining copies everything it keeps.
// Two Source segments never stand next to each other (`push_source_text` merges them).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane::substitution {

struct SourceSegment {
  std::string text;
};

struct ReplacementSegment {
  std::string_view rule_id;
  std::string_view text;
  std::string_view html;
};

using SubstitutionSegment = std::variant<SourceSegment, ReplacementSegment>;

struct AppliedSubstitutions {
  std::vector<SubstitutionSegment> segments;
  // One id per application, in order (a rule applied three times is listed three times).
  std::vector<std::string_view> applied_ids;
};

struct SubstitutionOutput {
  std::string text;
  // Present only when at least one rule applied.
  std::optional<std::string> html;
  std::vector<std::string> applied_rule_ids;
};

// Appends source text: an empty piece is ignored; a piece after a Source segment extends it.
void push_source_text(std::vector<SubstitutionSegment>& segments, std::string_view text);

// Plain text: Source texts and replacement texts in order. HTML: Source texts HTML-escaped and
// replacement HTML as it is, in order; absent when nothing applied.
SubstitutionOutput join_segments(const AppliedSubstitutions& applied);

}  // namespace corvane::substitution
