// The onboarding flow's progress, kept under the settings key "onboarding_progress" so that the
// flow resumes where the user left it.
//
// Every record written or answered has schema version 2. Reading is forgiving: a stored text
// that is JSON of an unexpected shape, or an older record (its current_step a number), is read
// by fixed rules and falls back to the step "microphone"; only text that is not JSON at all, or
// a database failure, is an error. Saving normalises: a completed flow is at "complete", an
// open one never at "welcome" or "complete".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "base/json_reader.hpp"
#include "base/record_description.hpp"
#include "error.hpp"
#include "store/repository.hpp"

namespace corvane::json {
class Writer;
}

namespace corvane::settings {

enum class OnboardingStepId {
  welcome,
  microphone,
  languages,
  shortcut,
  message,
  email,
  list,
  speed_result,
  time_savings,
  first_use,
  complete,
};

std::string_view onboarding_step_name(OnboardingStepId step);
// Every enumerator's name, in the enumeration's order.
std::span<const std::string_view> onboarding_step_names();
inline auto describe_enum(records::Type<OnboardingStepId>) {
  return records::enumeration<OnboardingStepId>("OnboardingStepId", onboarding_step_names());
}
std::optional<OnboardingStepId> parse_onboarding_step(std::string_view name);

struct OnboardingProgress {
  std::uint8_t schema_version = 2;
  OnboardingStepId current_step = OnboardingStepId::microphone;
  bool completed = false;

  bool operator==(const OnboardingProgress&) const = default;
};
inline auto describe_record(records::Type<OnboardingProgress>) {
  using R = OnboardingProgress;
  return records::record<R>("OnboardingProgress",
                            records::member("schema_version", &R::schema_version),
                            records::member("current_step", &R::current_step),
                            records::member("completed", &R::completed));
}

void write_value(json::Writer& w, OnboardingStepId step);
// {"schema_version":n,"current_step":"...","completed":b}
void write_onboarding_json(const OnboardingProgress& progress, std::string& out);

// Reads the command argument "progress": an object with the three members (schema_version an
// integer 0 to 255, current_step one of the step names, completed a boolean); other members are
// ignored. The error is the message of the first bad or missing member.
expected<OnboardingProgress, std::string> deserialize_onboarding_progress(const json::Value& value);

// How a stored value reads: completed true wins; with schema_version the integer 2 the stored
// step name (welcome, complete and unknown names read as microphone); otherwise the old numbered
// steps 0 to 4; anything else is microphone. Always schema 2.
OnboardingProgress read_stored_onboarding(const json::Value& value);

// The body of get_onboarding: the stored progress, or the start of the flow (microphone, not
// completed) when nothing is stored. The stored text is never rewritten. database_unavailable
// for a database failure or a stored text that is not JSON.
expected<OnboardingProgress, ErrorCode> get_onboarding(const store::Repository& repository);

// The body of save_onboarding: stores the normalised progress. database_unavailable for a
// database failure (disk_full when the disk is full), which leaves the stored row as it was.
expected<void, ErrorCode> save_onboarding(const store::Repository& repository,
                                          const OnboardingProgress& progress);

}  // namespace corvane::settings
