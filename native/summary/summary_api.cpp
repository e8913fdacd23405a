// The flat C functions of zarqo/notetaker_summary.h over the votes of the installed platform's
// language model (the rule-based votes where the platform has none).

#include <cstdlib>

#include "platform/platform.hpp"
#include "summary/passage_selection.hpp"
#include "summary/summary_generation.hpp"
#include "zarqo/notetaker_summary.h"

namespace {

std::shared_ptr<corvane::summary::PassageVotes> platform_votes() {
  return corvane::summary::passage_votes_for(
      corvane::platform::installed_platform().language_model);
}

}  // namespace

extern "C" {

int32_t zarqo_notetaker_summary_availability(void) {
  return corvane::summary::summary_availability(*platform_votes());
}

int32_t zarqo_notetaker_summary_generate(const char* transcript, const char* language, char** out) {
  return corvane::summary::generate_summary(platform_votes(), transcript, language, out);
}

void zarqo_notetaker_summary_free(char* text) { std::free(text); }

}  // extern "C"
