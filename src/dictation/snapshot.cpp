/*
 * Turns a phase into its status by variant index, so enum and variant must keep the same order.
 */
#include "dictation/snapshot.hpp"

namespace corvane::dictation {

PhaseStatus status_of(const DictationPhase& phase) {
  return static_cast<PhaseStatus>(phase.index());
}

std::string_view phase_status_name(PhaseStatus status) {
  return records::tag_names<DictationPhase, PhaseStatus, PhaseStatus::error>().name(status);
}

}  // namespace corvane::dictation
