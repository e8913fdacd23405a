// A compiled substitution rule set: rules keyed by a spoken phrase, indexed by their first word,
// and the left-to-right matching of a text against them.
//
// Compilation turns each entry's key into its word keys (see words.hpp) and drops entries
// without a word or whose first word has no letter or digit. At each word of a text the rules
// starting with that word are tried longest phrase first, ties by the smaller id (byte order;
// UUID version 7 ids therefore prefer the older rule); the first that matches wins, consumes its
// words and is never revisited in the same pass. A phrase matches when every word key is equal,
// only its first word has a prefix and only its last word a suffix: the affixes stay in the
// output around the replacement, the white space between matched words goes with them, and
// letter case is ignored. A set is immutable after compilation and may be shared between
// threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "substitution/segments.hpp"

namespace corvane::substitution {

// The input of compilation: a dictionary replacement (empty HTML) or a snippet (its rendering).
struct SubstitutionEntry {
  std::string id;
  std::string key;
  std::string replacement_text;
  std::string replacement_html;
};

}  // namespace corvane::substitution

namespace corvane::substitution::compiled {

struct SubstitutionRule {
  SubstitutionEntry entry;
  // The key's word keys; at least one, the first not empty.
  std::vector<std::string> words;
  // The part of replacement_html a match inserts: the inner HTML of a single paragraph, else all.
  std::size_t html_begin = 0;
  std::size_t html_size = 0;

  std::string_view inserted_html() const {
    return std::string_view(entry.replacement_html).substr(html_begin, html_size);
  }
};

struct TransparentHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct CompiledSubstitutions {
  std::vector<SubstitutionRule> rules;
  // First word key -> positions in `rules`, in the order they are tried.
  std::unordered_map<std::string, std::vector<std::uint32_t>, TransparentHash, std::equal_to<>>
      index;
};

CompiledSubstitutions compile_substitutions(std::vector<SubstitutionEntry> entries);

// Matches the text against the set. The result's replacement views point into `set`.
AppliedSubstitutions apply_substitutions(const CompiledSubstitutions& set, std::string_view text);

}  // namespace corvane::substitution::compiled
