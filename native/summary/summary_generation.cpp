/*
 * A C call becomes one engine run here, and its outcome becomes a status code plus a malloc'ed
 * string. Arguments and availability are checked on the calling thread before the lane is used.
 * The lane's result is then unpacked in three stages: no result, an error, or text to copy out.
 * Standard exceptions are caught both inside the run and around the whole call, and end as status
 * codes.
 */
#include "summary/summary_generation.hpp"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "base/clock.hpp"
#include "lane/bounded_async_lane.hpp"
#include "summary/summary_engine.hpp"
#include "unicode/segments.hpp"
#include "unicode/utf8.hpp"
#include "unicode/white_space.hpp"
#include "zarqo/notetaker_summary.h"

namespace corvane::summary {
namespace {

using RunResult = expected<SummaryOutput, SummaryError>;

// The one summary lane of the process.
lane::BoundedAsyncLane<RunResult>& summary_lane() {
  // Built on first use, with initialization that the language makes thread-safe; later calls get
  // the same lane.
  static lane::BoundedAsyncLane<RunResult> lane;
  return lane;
}

// Codes outside the table read as "unavailable for another reason".
std::int32_t known_code(std::int32_t code) {
  return code == ZARQO_SUMMARY_SUCCESS || code == ZARQO_SUMMARY_NOT_ENABLED ||
                 code == ZARQO_SUMMARY_DEVICE_NOT_ELIGIBLE || code == ZARQO_SUMMARY_MODEL_NOT_READY
             ? code
             : ZARQO_SUMMARY_UNAVAILABLE;
}

}  // namespace

std::int32_t summary_availability(PassageVotes& votes) {
  try {
    return known_code(votes.availability_code());
  } catch (const std::exception&) {
    return ZARQO_SUMMARY_UNAVAILABLE;
  }
}

std::int32_t generate_summary(const std::shared_ptr<PassageVotes>& votes, const char* transcript,
                              const char* language, char** out, double time_limit_seconds) {
  // Cleared before any check, so on each failing return with a non-null `out` the caller holds
  // null, which free accepts.
  if (out != nullptr) *out = nullptr;
  if (transcript == nullptr || language == nullptr || out == nullptr || !votes)
    return ZARQO_SUMMARY_FAILED;
  try {
    std::string transcript_text(transcript);
    std::string language_text(language);
    // Validity comes first because both the character count and the engine work on decoded text.
    if (!unicode::is_valid_utf8(transcript_text) || !unicode::is_valid_utf8(language_text)) {
      return ZARQO_SUMMARY_FAILED;
    }
    const std::size_t language_length = unicode::grapheme_count(language_text);
    if (language_length == 0 || language_length > kLongestLanguage) return ZARQO_SUMMARY_FAILED;
    if (const std::int32_t code = summary_availability(*votes); code != ZARQO_SUMMARY_SUCCESS)
      return code;

    // Must be computed before the lambda's captures move transcript_text away.
    const bool blank = unicode::trim(transcript_text).empty();
    std::optional<RunResult> result = summary_lane().run(
        time_limit_seconds,
        [votes, transcript_text = std::move(transcript_text),
         language_text = std::move(language_text)](std::stop_token stop) -> RunResult {
          // The lambda owns its strings and a share of `votes`, because it may outlast this call's
          // stack frame after a time-out. An exception becomes an ordinary error result.
          try {
            return NotetakerSummaryEngine(*votes, steady_clock())
                .summarize(transcript_text, language_text, std::move(stop));
          } catch (const std::exception& e) {
            return unexpected(SummaryError(ModelFailure{e.what()}));
          }
        });
    if (!result) return ZARQO_SUMMARY_FAILED;
    if (!*result) {
      // Availability is read again because it may have changed during the run, and its code says
      // more than a plain failure.
      const std::int32_t code = summary_availability(*votes);
      const auto* failure = std::get_if<SummaryFailure>(&result->error());
      if (failure != nullptr && *failure == SummaryFailure::unavailable) {
        // A source that has become available again would give the success code here, although no
        // text exists; it is replaced.
        return code == ZARQO_SUMMARY_SUCCESS ? ZARQO_SUMMARY_UNAVAILABLE : code;
      }
      return code == ZARQO_SUMMARY_SUCCESS ? ZARQO_SUMMARY_FAILED : code;
    }
    const std::string& text = (*result)->text;
    if (text.empty() && !blank) return ZARQO_SUMMARY_FAILED;
    // malloc matches the std::free in zarqo_notetaker_summary_free, and the extra byte holds the
    // terminating zero.
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy == nullptr) return ZARQO_SUMMARY_FAILED;
    std::memcpy(copy, text.c_str(), text.size() + 1);
    *out = copy;
    return ZARQO_SUMMARY_SUCCESS;
  } catch (const std::exception&) {
    return ZARQO_SUMMARY_FAILED;
  }
}

}  // namespace corvane::summary
