// Why a meeting summary run answered no summary.
//
// The engine's own failures come first (`SummaryFailure`, the cases in this order); a run can
// also end because it was cancelled, or with the error of a passage selection passed on
// unchanged (the model failed, or its answer did not decode). The C interface turns all of them
// into status codes.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace corvane::summary {

enum class SummaryFailure : std::uint8_t {
  // The on-device model is not available.
  unavailable,
  // The transcript is too long, the run took too long, or a passage selection got no answer.
  limit_exceeded,
  // A passage range fell outside the transcript.
  unsupported_fact,
};

// The run's task was cancelled; noticed before the next sentence.
struct RunCancelled {
  bool operator==(const RunCancelled&) const = default;
};

// A failure of the model behind a passage selection, with what it said.
struct ModelFailure {
  std::string description;
  bool operator==(const ModelFailure&) const = default;
};

using SummaryError = std::variant<SummaryFailure, RunCancelled, ModelFailure>;

}  // namespace corvane::summary
