/*
 * Turns the platform's answers about three permissions into states, names and request outcomes.
 * Reading and requesting share one state function: a request reads the state, asks the platform,
 * reads again for the kinds other than the microphone, and opens a settings pane only if the
 * permission still seems missing. The outermost request function adds a line on standard error and
 * the choice of an error code. No state is kept here, so each call asks the platform anew.
 */
#include "permissions/permissions.hpp"

#include <cstdio>

#include "base/enum_names.hpp"
#include "base/json_writer.hpp"
#include "platform/platform.hpp"

namespace corvane::permissions {
namespace {

using platform::MicrophoneAuthorization;

// The position of a string is its enumerator's value, so the strings must stay in the
// enumeration's order, here and in the two tables below.
constexpr EnumNames<PermissionKind, PermissionKind::input_monitoring> kPermissionKindNames{
    "microphone", "accessibility", "input_monitoring"};
constexpr EnumNames<PermissionState, PermissionState::granted> kPermissionStateNames{
    "not_determined", "denied", "restricted", "granted"};
constexpr EnumNames<PermissionRequestOutcome, PermissionRequestOutcome::setting_turned_on>
    kOutcomeNames{"already_granted", "prompted", "settings_opened", "setting_turned_on"};

// A bool cannot tell "never asked" from "refused", so both read as denied. This is why
// not_determined does not occur for accessibility and input monitoring.
PermissionState from_bool(bool granted) {
  return granted ? PermissionState::granted : PermissionState::denied;
}

// Denied shares the final return with any value outside the enumeration, so an unknown answer
// reads as missing and not as granted.
PermissionState microphone_state(platform::SystemPermissions& system) {
  switch (system.microphone_authorization()) {
    case MicrophoneAuthorization::not_determined:
      return PermissionState::not_determined;
    case MicrophoneAuthorization::restricted:
      return PermissionState::restricted;
    case MicrophoneAuthorization::authorized:
      return PermissionState::granted;
    case MicrophoneAuthorization::denied:
      break;
  }
  return PermissionState::denied;
}

PermissionState state_of(platform::SystemPermissions& system, PermissionKind kind) {
  switch (kind) {
    case PermissionKind::microphone:
      return microphone_state(system);
    case PermissionKind::accessibility:
      return from_bool(system.accessibility_trusted());
    case PermissionKind::input_monitoring:
      return from_bool(system.input_monitoring_granted());
  }
  // Reached only by a value outside the enumeration, which then counts as missing.
  return PermissionState::denied;
}

}  // namespace

std::string_view permission_kind_name(PermissionKind kind) {
  return kPermissionKindNames.name(kind);
}

std::optional<PermissionKind> parse_permission_kind(std::string_view name) {
  return kPermissionKindNames.parse(name);
}

std::string_view permission_state_name(PermissionState state) {
  return kPermissionStateNames.name(state);
}

void write_value(json::Writer& w, PermissionKind kind) { w.string(permission_kind_name(kind)); }

void write_value(json::Writer& w, PermissionState state) { w.string(permission_state_name(state)); }

void write_value(json::Writer& w, PermissionRequestOutcome outcome) {
  w.string(kOutcomeNames.name(outcome));
}

platform::SettingsPane settings_pane(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::microphone:
      return platform::SettingsPane::sound;
    case PermissionKind::accessibility:
      return platform::SettingsPane::accessibility;
    case PermissionKind::input_monitoring:
      break;
  }
  return platform::SettingsPane::input_monitoring;
}

PermissionState permission_state(platform::SystemPermissions& system, PermissionKind kind) {
  return state_of(system, kind);
}

// The three reads are separate platform calls, so a change made between them can give a mix of
// older and newer states.
PermissionSnapshot permission_snapshot(platform::SystemPermissions& system) {
  PermissionSnapshot snapshot;
  snapshot.microphone = state_of(system, PermissionKind::microphone);
  snapshot.accessibility = state_of(system, PermissionKind::accessibility);
  snapshot.input_monitoring = state_of(system, PermissionKind::input_monitoring);
  return snapshot;
}

// The platform's permissions pointer is dereferenced unchecked, so it must be set before this is
// called.
PermissionSnapshot get_permission_snapshot(const platform::Platform& platform) {
  return permission_snapshot(*platform.permissions);
}

expected<platform::SettingsOpened, platform::SettingsError> open_privacy_pane(
    platform::Opener& opener, PermissionKind kind) {
  return opener.open_settings(settings_pane(kind));
}

// Two examples. A microphone that was refused earlier skips the prompt and the second read and
// goes straight to its settings pane. Missing accessibility is prompted for and read again:
// granted now answers prompted, still missing opens the pane.
expected<PermissionRequestOutcome, platform::SettingsError> request_permission(
    const platform::Platform& platform, PermissionKind kind) {
  auto& system = platform.permissions;
  PermissionState state = state_of(*system, kind);
  if (state == PermissionState::granted) return PermissionRequestOutcome::already_granted;
  switch (kind) {
    case PermissionKind::microphone:
      // Only the never-asked state prompts; denied and restricted leave the switch and end at the
      // settings pane.
      if (state == PermissionState::not_determined) {
        // Whatever the user answers, the next snapshot tells; no pane on top of the prompt.
        system->request_microphone_access();
        return PermissionRequestOutcome::prompted;
      }
      break;
    case PermissionKind::accessibility:
      system->prompt_for_accessibility();
      break;
    case PermissionKind::input_monitoring:
      system->request_input_monitoring();
      break;
  }
  // A prompt that does not wait for the user still reads as missing here, so the pane opens as
  // well and the user sees both.
  if (kind != PermissionKind::microphone && state_of(*system, kind) == PermissionState::granted) {
    // The permission arrived during the request itself, so opening the settings would serve
    // nothing.
    return PermissionRequestOutcome::prompted;
  }
  // Tested only after the platform was asked, so a run without an opener can still prompt and
  // succeed; it fails only when the pane is the one way left.
  if (!platform.opener) {
    return unexpected(platform::SettingsError{platform::SettingsFailure::nothing_to_open,
                                              "this run has no desktop settings"});
  }
  auto opened = open_privacy_pane(*platform.opener, kind);
  if (!opened) return unexpected(std::move(opened.error()));
  // Any success other than setting_turned_on is reported as settings_opened.
  return *opened == platform::SettingsOpened::setting_turned_on
             ? PermissionRequestOutcome::setting_turned_on
             : PermissionRequestOutcome::settings_opened;
}

expected<PermissionRequestOutcome, ErrorCode> request_system_permission(
    const platform::Platform& platform, PermissionKind kind) {
  auto requested = request_permission(platform, kind);
  if (requested) return *requested;
  // The kind's name is a view without a promised terminator, so its length goes along as the
  // precision, which printf requires to be an int.
  std::fprintf(stderr, "[permissions] %.*s: %s\n",
               static_cast<int>(permission_kind_name(kind).size()),
               permission_kind_name(kind).data(), requested.error().reason.c_str());
  // Comes before the choice by kind: a refused microphone in a run without an opener answers
  // system_settings_unavailable, not microphone_denied.
  if (requested.error().failure == platform::SettingsFailure::nothing_to_open) {
    return unexpected(ErrorCode::system_settings_unavailable);
  }
  switch (kind) {
    case PermissionKind::microphone:
      return unexpected(ErrorCode::microphone_denied);
    case PermissionKind::accessibility:
      return unexpected(ErrorCode::accessibility_denied);
    case PermissionKind::input_monitoring:
      return unexpected(ErrorCode::input_monitoring_denied);
  }
  // Reached only by a value outside the enumeration; the function still has to return a code
  // there.
  return unexpected(ErrorCode::busy);
}

// Makes at most one request per call. With both permissions missing only accessibility is asked
// for, and input monitoring has to wait for a later call that finds accessibility granted. It uses
// request_permission directly, so a failure leaves no line on standard error.
void prompt_missing_permission(const platform::Platform& platform) {
  auto& system = platform.permissions;
  if (!system->accessibility_trusted()) {
    (void)request_permission(platform, PermissionKind::accessibility);
  } else if (!system->input_monitoring_granted()) {
    (void)request_permission(platform, PermissionKind::input_monitoring);
  }
}

std::span<const std::string_view> permission_kind_names() { return kPermissionKindNames.names(); }
std::span<const std::string_view> permission_state_names() { return kPermissionStateNames.names(); }
std::span<const std::string_view> permission_request_outcome_names() {
  return kOutcomeNames.names();
}

}  // namespace corvane::permissions
