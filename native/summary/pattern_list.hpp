// A fixed list of ICU regular expressions that the meeting summary searches texts with, compiled
// once and kept for the life of the process. A search looks for a match anywhere in its subject
// ("^" and "$" anchor at the subject's ends, no multi-line mode), case-insensitively unless the
// pattern says otherwise. The patterns are constants of the code: one that does not compile is a
// programming error and ends the process with its text on standard error.
//
// A compiled list is immutable and safe to share between threads; each matcher it hands out
// belongs to one thread.
#pragma once

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace corvane::summary {

struct PatternSource {
  std::string_view text;
  bool case_sensitive = false;
};

class PatternList {
 public:
  explicit PatternList(std::span<const PatternSource> sources);

  std::size_t size() const { return compiled_.size(); }
  // A new matcher of the pattern at the index, or null when ICU cannot make one.
  std::unique_ptr<icu::RegexMatcher> matcher(std::size_t index) const;
  // Whether the pattern at the index matches anywhere in the text (UTF-8).
  bool search(std::size_t index, std::string_view text) const;

 private:
  std::vector<std::unique_ptr<icu::RegexPattern>> compiled_;
};

icu::UnicodeString to_utf16(std::string_view text);

// Whether the matcher finds a match anywhere in the subject.
bool find_in(icu::RegexMatcher& matcher, const icu::UnicodeString& subject);

}  // namespace corvane::summary
