// How test failures show the named enumerations: by their wire names ("dark", "recording",
// "database_unavailable"), as the boundary writes them, instead of GoogleTest's bytes of an object
// ("4-byte object <02-00 00-00>"). Every test program's sources see this header first (the build
// passes it with -include), so each enumeration has one printer wherever it is compared.
//
// The enumerations are only declared here, with the underlying types of their definitions (a
// declaration that no longer matches fails enum_printers.cpp), so that a test's own includes still
// show what its header needs. GoogleTest finds a printer by argument-dependent lookup.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace corvane {
enum class ErrorCode;
void PrintTo(ErrorCode value, std::ostream* out);
}  // namespace corvane

namespace corvane::dictation {
enum class PhaseStatus;
enum class ShortcutAction : std::uint8_t;
void PrintTo(PhaseStatus value, std::ostream* out);
void PrintTo(ShortcutAction value, std::ostream* out);
}  // namespace corvane::dictation

namespace corvane::dictionary {
enum class DictionaryEntryKind;
enum class DictionaryEntrySource;
enum class DictionaryErrorCode;
void PrintTo(DictionaryEntryKind value, std::ostream* out);
void PrintTo(DictionaryEntrySource value, std::ostream* out);
void PrintTo(DictionaryErrorCode value, std::ostream* out);
}  // namespace corvane::dictionary

namespace corvane::editor_insertion {
enum class InsertionMethod;
enum class InsertionStatus;
void PrintTo(InsertionMethod value, std::ostream* out);
void PrintTo(InsertionStatus value, std::ostream* out);
}  // namespace corvane::editor_insertion

namespace corvane::model_store {
enum class ModelDownloadPhase;
void PrintTo(ModelDownloadPhase value, std::ostream* out);
}  // namespace corvane::model_store

namespace corvane::notetaker {
enum class NotetakerPhase : std::uint8_t;
enum class NotetakerError : std::uint8_t;
enum class NotetakerSource : std::uint8_t;
enum class NotetakerSummaryStatus : std::uint8_t;
enum class NotetakerSummaryAvailability : std::uint8_t;
void PrintTo(NotetakerPhase value, std::ostream* out);
void PrintTo(NotetakerError value, std::ostream* out);
void PrintTo(NotetakerSource value, std::ostream* out);
void PrintTo(NotetakerSummaryStatus value, std::ostream* out);
void PrintTo(NotetakerSummaryAvailability value, std::ostream* out);
}  // namespace corvane::notetaker

namespace corvane::permissions {
enum class PermissionKind;
enum class PermissionState;
void PrintTo(PermissionKind value, std::ostream* out);
void PrintTo(PermissionState value, std::ostream* out);
}  // namespace corvane::permissions

namespace corvane::settings {
enum class Appearance;
enum class ShortcutMode;
enum class OnboardingStepId;
void PrintTo(Appearance value, std::ostream* out);
void PrintTo(ShortcutMode value, std::ostream* out);
void PrintTo(OnboardingStepId value, std::ostream* out);
}  // namespace corvane::settings

namespace corvane::shortcut {
enum class FunctionRecordingMode : std::uint8_t;
void PrintTo(FunctionRecordingMode value, std::ostream* out);
}  // namespace corvane::shortcut

namespace corvane::snippets {
enum class SnippetErrorCode;
void PrintTo(SnippetErrorCode value, std::ostream* out);
}  // namespace corvane::snippets

namespace corvane::transcription {
enum class ModelStatus;
void PrintTo(ModelStatus value, std::ostream* out);
}  // namespace corvane::transcription
