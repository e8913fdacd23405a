// The work behind the C functions of zarqo/notetaker_summary.h, over a given source of votes:
// checking the arguments, the availability codes, and running the engine on the process's one
// summary lane with its time limit. The C functions add the source of the platform.
// Safe from any thread.
#pragma once

#include <cstdint>
#include <memory>

#include "summary/passage_selection.hpp"

namespace corvane::summary {

inline constexpr double kSummaryTimeLimitSeconds = 300.0;
// The longest language, in characters.
inline constexpr std::size_t kLongestLanguage = 64;

// The availability code of the source: 0, 1, 3, 4 or 5.
std::int32_t summary_availability(PassageVotes& votes);

// zarqo_notetaker_summary_generate over `votes`, which the run keeps alive as long as it goes on
// (also after a time-out). The run waits at most `time_limit_seconds`.
std::int32_t generate_summary(const std::shared_ptr<PassageVotes>& votes, const char* transcript,
                              const char* language, char** out,
                              double time_limit_seconds = kSummaryTimeLimitSeconds);

}  // namespace corvane::summary
