// The printers of enum_printers.hpp, each through its enumeration's name function.
#include "enum_printers.hpp"

#include <ostream>
#include <string_view>
#include <type_traits>

#include "dictation/control_thread.hpp"
#include "dictation/snapshot.hpp"
#include "dictionary/entry.hpp"
#include "editor_insertion/insertion_outcome.hpp"
#include "error.hpp"
#include "model_store/download_snapshot.hpp"
#include "notetaker/records.hpp"
#include "notetaker/services.hpp"
#include "notetaker/summary_requests.hpp"
#include "permissions/permissions.hpp"
#include "settings/app_settings.hpp"
#include "settings/onboarding.hpp"
#include "shortcut/controller.hpp"
#include "shortcut/function_key.hpp"
#include "snippets/store.hpp"
#include "transcription/registry.hpp"

namespace corvane::testing {

// The name of `value`; a value past `last` (a test's deliberately unknown one) as its number,
// since the name tables hold the enumerators only.
template <class E>
void print(std::ostream* out, E value, E last, std::string_view (*name)(E)) {
  // The cast goes through the underlying type to long long so that the value streams as digits.
  // Several of these enumerations are stored in std::uint8_t, which an ostream would write as a
  // raw character.
  const auto number = static_cast<long long>(static_cast<std::underlying_type_t<E>>(value));
  // Both ends are inclusive, and the test assumes enumerators that run from 0 to `last` without
  // gaps. A negative value fails the first half and is printed as a number, so `name` is called
  // only inside the range.
  if (number >= 0 && number <= static_cast<long long>(last)) {
    *out << name(value);
  } else {
    *out << "(not a named value: " << number << ")";
  }
}

}  // namespace corvane::testing

namespace corvane {
using testing::print;
// The using-declaration above also serves the nested namespaces below, whose unqualified `print`
// is looked up outwards until it reaches corvane.
void PrintTo(ErrorCode v, std::ostream* out) { print(out, v, ErrorCode::busy, error_code_name); }
}  // namespace corvane

namespace corvane::dictation {
void PrintTo(PhaseStatus v, std::ostream* out) {
  print(out, v, PhaseStatus::error, phase_status_name);
}
// The name function lives in corvane::shortcut and needs qualifying, while the printer stays in
// the enumeration's own namespace, where argument-dependent lookup searches.
void PrintTo(ShortcutAction v, std::ostream* out) {
  print(out, v, ShortcutAction::cancel, shortcut::shortcut_action_name);
}
}  // namespace corvane::dictation

namespace corvane::dictionary {
void PrintTo(DictionaryEntryKind v, std::ostream* out) {
  print(out, v, DictionaryEntryKind::replacement, kind_name);
}
void PrintTo(DictionaryEntrySource v, std::ostream* out) {
  print(out, v, DictionaryEntrySource::learned, source_name);
}
// `print` deduces its type from the value, the bound and the name function together, so an
// `error_code_name` that takes another enumeration does not compile here.
void PrintTo(DictionaryErrorCode v, std::ostream* out) {
  print(out, v, DictionaryErrorCode::database_unavailable, error_code_name);
}
}  // namespace corvane::dictionary

namespace corvane::editor_insertion {
void PrintTo(InsertionMethod v, std::ostream* out) {
  print(out, v, InsertionMethod::clipboard_paste, insertion_method_name);
}
void PrintTo(InsertionStatus v, std::ostream* out) {
  print(out, v, InsertionStatus::failed, insertion_status_name);
}
}  // namespace corvane::editor_insertion

namespace corvane::model_store {
// An enumerator added after `failed` would print as a number until the bound passed here moves to
// it.
void PrintTo(ModelDownloadPhase v, std::ostream* out) {
  print(out, v, ModelDownloadPhase::failed, model_download_phase_name);
}
}  // namespace corvane::model_store

namespace corvane::notetaker {
void PrintTo(NotetakerPhase v, std::ostream* out) {
  print(out, v, NotetakerPhase::error, phase_name);
}
// With std::uint8_t storage the number lies between 0 and 255, so only the upper bound can reject
// a value.
void PrintTo(NotetakerError v, std::ostream* out) {
  print(out, v, NotetakerError::stale_result, error_name);
}
void PrintTo(NotetakerSource v, std::ostream* out) {
  print(out, v, NotetakerSource::gap, source_name);
}
void PrintTo(NotetakerSummaryStatus v, std::ostream* out) {
  print(out, v, NotetakerSummaryStatus::stale, summary_status_name);
}
void PrintTo(NotetakerSummaryAvailability v, std::ostream* out) {
  print(out, v, NotetakerSummaryAvailability::unavailable, availability_name);
}
}  // namespace corvane::notetaker

namespace corvane::permissions {
void PrintTo(PermissionKind v, std::ostream* out) {
  print(out, v, PermissionKind::input_monitoring, permission_kind_name);
}
// `granted` is the bound because of its numeric position, not its meaning; reordering the
// enumerators means choosing the bound again.
void PrintTo(PermissionState v, std::ostream* out) {
  print(out, v, PermissionState::granted, permission_state_name);
}
}  // namespace corvane::permissions

namespace corvane::settings {
// Appearance::dark equals the bound and prints "dark"; 7 lies above it and prints "(not a named
// value: 7)".
void PrintTo(Appearance v, std::ostream* out) { print(out, v, Appearance::dark, appearance_name); }
void PrintTo(ShortcutMode v, std::ostream* out) {
  print(out, v, ShortcutMode::toggle, shortcut_mode_name);
}
void PrintTo(OnboardingStepId v, std::ostream* out) {
  print(out, v, OnboardingStepId::complete, onboarding_step_name);
}
}  // namespace corvane::settings

namespace corvane::shortcut {
void PrintTo(FunctionRecordingMode v, std::ostream* out) {
  print(out, v, FunctionRecordingMode::autonomous, function_recording_mode_name);
}
}  // namespace corvane::shortcut

namespace corvane::snippets {
void PrintTo(SnippetErrorCode v, std::ostream* out) {
  print(out, v, SnippetErrorCode::database_unavailable, error_code_name);
}
}  // namespace corvane::snippets

namespace corvane::transcription {
// The bound is compared by number, so `repair_needed` has to remain the highest ModelStatus value
// for the others to print by name.
void PrintTo(ModelStatus v, std::ostream* out) {
  print(out, v, ModelStatus::repair_needed, model_status_name);
}
}  // namespace corvane::transcription
