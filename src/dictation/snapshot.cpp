#include "dictation/snapshot.hpp"

#include "base/enum_names.hpp"
#include "base/json_writer.hpp"
#include "base/record_fields.hpp"

namespace corvane::dictation {

PhaseStatus status_of(const DictationPhase& phase) {
  return static_cast<PhaseStatus>(phase.index());
}

namespace {
constexpr EnumNames<PhaseStatus, PhaseStatus::error> kPhaseStatusNames{
    CORVANE_DICTATION_PHASE_VARIANTS(CORVANE_VARIANT_TAG)};
}  // namespace

std::string_view phase_status_name(PhaseStatus status) { return kPhaseStatusNames.name(status); }

void write_value(json::Writer& w, const DictationPhase& value) {
  constexpr std::string_view tag_key = "status";
  w.begin_object();
  CORVANE_DICTATION_PHASE_VARIANTS(CORVANE_WRITE_VARIANT)
  w.end_object();
}

}  // namespace corvane::dictation
