// Language identification: the dominant language of a transcript, which the speech worker
// reports with its text when the request named no locale.
//
// Answers are the plain language codes of the application's built-in language table (two
// lower-case letters such as "en", "nb" or "zh", the part of a table locale before its hyphen).
// A text in no language of that table, or in none that can be told, has no answer; the worker
// then reports "und".
//
// Thread safety: the CLD2 implementation keeps no state and may be used from any thread; the
// simulated one is for a single test thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::platform {

class LanguageIdentifier {
 public:
  virtual ~LanguageIdentifier() = default;

  // The code of the language most of `text` is written in, or nothing: for empty text, text
  // without letters, text that is not UTF-8 and languages outside the table. Never fails.
  virtual std::optional<std::string> dominant_language(std::string_view text) const = 0;
};

}  // namespace corvane::platform
