/*
 * Reads and writes the onboarding progress in three ways that differ in strictness. A command
 * argument goes through deserialize_onboarding_progress, which refuses the first bad member; a
 * stored value goes through read_stored_onboarding, which replaces what it cannot use with
 * defaults; and a save passes through `normalized` before the text is written. The step names come
 * from one table, and the settings row under kOnboardingProgressKey is the only state that lasts
 * between calls.
 */
#include "settings/onboarding.hpp"

#include <array>
#include <nlohmann/json.hpp>

#include "base/enum_names.hpp"
#include "base/json_writer.hpp"
#include "settings/json_fields.hpp"
#include "settings/setting_rows.hpp"

namespace corvane::settings {
namespace {

// Names follow the enumerators' order, and several differ from them by a hyphen, such as
// "speed-result" for speed_result.
constexpr EnumNames<OnboardingStepId, OnboardingStepId::complete> kStepNames{
    "welcome", "microphone",   "languages",    "shortcut",  "message",  "email",
    "list",    "speed-result", "time-savings", "first-use", "complete",
};

// The steps of the first flow, by their old numbers.
constexpr std::array<OnboardingStepId, 5> kLegacySteps{
    OnboardingStepId::microphone, OnboardingStepId::microphone, OnboardingStepId::shortcut,
    OnboardingStepId::email,      OnboardingStepId::email,
};

// Used both to stamp saved records and to recognise stored ones that carry step names; changing it
// sends existing version 2 records to the numbered-step rule.
constexpr std::uint8_t kSchemaVersion = 2;

// Maps the two steps an unfinished flow may not rest on to microphone; others pass unchanged.
OnboardingStepId open_step(OnboardingStepId step) {
  return step == OnboardingStepId::welcome || step == OnboardingStepId::complete
             ? OnboardingStepId::microphone
             : step;
}

// The caller's version is overwritten and `completed` outranks the step: version 7, email,
// completed becomes 2, complete, completed, while an open record at complete goes back to
// microphone.
OnboardingProgress normalized(OnboardingProgress progress) {
  progress.schema_version = kSchemaVersion;
  progress.current_step =
      progress.completed ? OnboardingStepId::complete : open_step(progress.current_step);
  return progress;
}

}  // namespace

std::string_view onboarding_step_name(OnboardingStepId step) { return kStepNames.name(step); }

std::span<const std::string_view> onboarding_step_names() { return kStepNames.names(); }

std::optional<OnboardingStepId> parse_onboarding_step(std::string_view name) {
  return kStepNames.parse(name);
}

void write_value(json::Writer& w, OnboardingStepId step) { w.string(onboarding_step_name(step)); }

void write_onboarding_json(const OnboardingProgress& progress, std::string& out) {
  out += json::to_text(progress);
}

// Presence of all three members is tested before any value is read, so an object holding only a
// malformed schema_version is reported as lacking current_step. The values are not normalised
// here: version 7 is kept until save_onboarding replaces it.
expected<OnboardingProgress, std::string> deserialize_onboarding_progress(
    const json::Value& value) {
  if (!value.is_object())
    return unexpected(fields::invalid_type(value, "struct OnboardingProgress"));
  auto member = [&](std::string_view name) -> const json::Value* {
    auto it = value.find(name);
    return it == value.end() ? nullptr : &*it;
  };
  const json::Value* version = member("schema_version");
  const json::Value* step = member("current_step");
  const json::Value* completed = member("completed");
  if (!version) return unexpected(fields::missing_field("schema_version"));
  if (!step) return unexpected(fields::missing_field("current_step"));
  if (!completed) return unexpected(fields::missing_field("completed"));

  OnboardingProgress progress;
  auto v = fields::read_u8(*version);
  if (!v) return unexpected(v.error());
  progress.schema_version = *v;
  if (!step->is_string()) return unexpected(fields::invalid_type(*step, "an onboarding step"));
  auto id = parse_onboarding_step(step->get_ref<const std::string&>());
  if (!id) {
    // Listed by hand beside kStepNames, so a new step needs its name in both places.
    return unexpected(fields::unknown_variant(
        step->get_ref<const std::string&>(),
        {"welcome", "microphone", "languages", "shortcut", "message", "email", "list",
         "speed-result", "time-savings", "first-use", "complete"}));
  }
  progress.current_step = *id;
  auto c = fields::read_bool(*completed);
  if (!c) return unexpected(c.error());
  progress.completed = *c;
  return progress;
}

OnboardingProgress read_stored_onboarding(const json::Value& value) {
  OnboardingProgress progress;  // schema 2, microphone, not completed
  if (!value.is_object()) return progress;
  // Asked before version and step, so a finished flow stays finished whatever the other members
  // hold.
  if (json::get_bool(value, "completed") == true) {
    progress.current_step = OnboardingStepId::complete;
    progress.completed = true;
    return progress;
  }
  auto step = value.find("current_step");
  if (json::get_uint64(value, "schema_version") == kSchemaVersion) {
    if (step != value.end() && step->is_string()) {
      if (auto id = parse_onboarding_step(step->get_ref<const std::string&>())) {
        progress.current_step = open_step(*id);
      }
    }
    // Version 2 ends here even when its step is unusable: a current_step of 3 gives microphone,
    // not email as the numbered steps would.
    return progress;
  }
  // For an old record, 2 gives shortcut, while 5 lies past the table and leaves the default
  // microphone; the bound must be tested before indexing.
  if (auto number = json::get_uint64(value, "current_step");
      number && *number < kLegacySteps.size()) {
    progress.current_step = kLegacySteps[*number];
  }
  return progress;
}

expected<OnboardingProgress, ErrorCode> get_onboarding(const store::Repository& repository) {
  auto text = repository.with_connection([](store::Connection& connection) {
    return read_setting(connection, kOnboardingProgressKey);
  });
  // `text` has two layers: the outer one fails on a store error, the inner one is empty when no
  // row exists.
  if (!text) return unexpected(ErrorCode::database_unavailable);
  if (!*text) return OnboardingProgress{};
  // A general JSON reading (not the strict one): any valid JSON text is read by the rules.
  json::Value value = json::Value::parse(**text, nullptr, /*allow_exceptions=*/false);
  // With exceptions off, malformed text yields a discarded value, which would otherwise be read as
  // a non-object and pass for a fresh start.
  if (value.is_discarded()) return unexpected(ErrorCode::database_unavailable);
  return read_stored_onboarding(value);
}

expected<void, ErrorCode> save_onboarding(const store::Repository& repository,
                                          const OnboardingProgress& progress) {
  std::string text;
  // Works on a normalised copy, so the caller's record keeps its own values and may differ from
  // what is stored.
  write_onboarding_json(normalized(progress), text);
  auto saved = repository.with_connection([&](store::Connection& connection) {
    return upsert_setting(connection, kOnboardingProgressKey, text);
  });
  if (!saved) return unexpected(store_error_code(saved.error()));
  return {};
}

}  // namespace corvane::settings
