// The three privacy permissions dictation needs, as the front end and start-up see them.
//
// States are read from the platform (never failing, never showing anything); a request asks the
// platform for a missing permission and, where asking is not possible or did not help, opens the
// desktop's settings for it. A user who refuses is no error: the next snapshot shows the state.
// The errors are that the desktop has no settings to open for it, or that opening them failed.
// Requests block their thread (the microphone prompt until it is answered, the settings until
// they have started); nothing here takes an application lock. The platform pieces are the run's,
// passed by the caller.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "base/expected.hpp"
#include "base/record_description.hpp"
#include "error.hpp"
#include "platform/opener.hpp"

namespace corvane::platform {
struct Platform;
class SystemPermissions;
}  // namespace corvane::platform

namespace corvane::json {
class Writer;
}

namespace corvane::permissions {

enum class PermissionKind { microphone, accessibility, input_monitoring };

// not_determined and restricted are reported for the microphone only.
enum class PermissionState { not_determined, denied, restricted, granted };

// What a request did, so that the pages say what happened rather than that settings opened.
enum class PermissionRequestOutcome {
  already_granted,  // nothing to do
  prompted,         // the system asked the user (the microphone's prompt), or its prompt granted it
  settings_opened,  // the desktop's settings for it were started
  setting_turned_on,  // a desktop setting was switched on; no window opens
};

struct PermissionSnapshot {
  PermissionState microphone = PermissionState::denied;
  PermissionState accessibility = PermissionState::denied;
  PermissionState input_monitoring = PermissionState::denied;

  bool operator==(const PermissionSnapshot&) const = default;
};
inline auto describe_record(records::Type<PermissionSnapshot>) {
  using R = PermissionSnapshot;
  return records::record<R>("PermissionSnapshot", records::member("microphone", &R::microphone),
                            records::member("accessibility", &R::accessibility),
                            records::member("input_monitoring", &R::input_monitoring));
}

std::string_view permission_kind_name(PermissionKind kind);
// Every enumerator's name, in the enumeration's order.
std::span<const std::string_view> permission_kind_names();
std::span<const std::string_view> permission_state_names();
std::span<const std::string_view> permission_request_outcome_names();
inline auto describe_enum(records::Type<PermissionKind>) {
  return records::enumeration<PermissionKind>("PermissionKind", permission_kind_names());
}
inline auto describe_enum(records::Type<PermissionState>) {
  return records::enumeration<PermissionState>("PermissionState", permission_state_names());
}
inline auto describe_enum(records::Type<PermissionRequestOutcome>) {
  return records::enumeration<PermissionRequestOutcome>("PermissionRequestOutcome",
                                                        permission_request_outcome_names());
}
std::optional<PermissionKind> parse_permission_kind(std::string_view name);
std::string_view permission_state_name(PermissionState state);

void write_value(json::Writer& w, PermissionKind kind);
void write_value(json::Writer& w, PermissionState state);
void write_value(json::Writer& w, PermissionRequestOutcome outcome);
// {"microphone":..,"accessibility":..,"input_monitoring":..}

// The desktop settings where each kind is granted: the sound settings for the microphone.
platform::SettingsPane settings_pane(PermissionKind kind);

PermissionState permission_state(platform::SystemPermissions& system, PermissionKind kind);

// The states of the microphone, accessibility and input monitoring, read in that order (the
// body of get_permission_snapshot).
PermissionSnapshot permission_snapshot(platform::SystemPermissions& system);

// The body of get_permission_snapshot: the snapshot of the run's permissions facility.
PermissionSnapshot get_permission_snapshot(const platform::Platform& platform);

// Opens the desktop's settings for the kind (settings_pane).
expected<platform::SettingsOpened, platform::SettingsError> open_privacy_pane(
    platform::Opener& opener, PermissionKind kind);

// Asks for the permission when it is missing: the microphone's prompt when it was never asked
// (waiting for the answer, opening nothing), otherwise the platform's prompt or request followed
// by the settings when the permission is still missing; answers what it did. Granted answers
// already_granted at once; a run without an opener has nothing to open.
expected<PermissionRequestOutcome, platform::SettingsError> request_permission(
    const platform::Platform& platform, PermissionKind kind);

// The body of request_system_permission: request_permission, with its failure answered as
//   system_settings_unavailable  this desktop has no settings to open for the kind;
//   the kind's own code          opening them failed (microphone_denied, accessibility_denied,
//                                input_monitoring_denied).
// The failure's reason goes to standard error as one line.
expected<PermissionRequestOutcome, ErrorCode> request_system_permission(
    const platform::Platform& platform, PermissionKind kind);

// At start-up and after a settings change to the function key: asks for accessibility when it
// is missing, else for input monitoring when that is missing; never the microphone. Errors are
// dropped.
void prompt_missing_permission(const platform::Platform& platform);

}  // namespace corvane::permissions
