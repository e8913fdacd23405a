// A scripted language identifier for tests: it answers the code set for a text, or nothing, and
// records every text it was asked about. Not thread-safe: a test drives it from one thread.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/language_identifier.hpp"

namespace corvane::platform {

class SimLanguageIdentifier final : public LanguageIdentifier {
 public:
  // Makes `text` identify as `code`.
  void set_language(std::string text, std::string code);

  std::optional<std::string> dominant_language(std::string_view text) const override;

  // Every text passed to dominant_language, in order.
  const std::vector<std::string>& asked() const { return asked_; }

 private:
  std::map<std::string, std::string, std::less<>> languages_;
  mutable std::vector<std::string> asked_;
};

}  // namespace corvane::platform
