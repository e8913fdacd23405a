/*
 * Compares the whole label, case included, with two constants and touches nothing else.
 */
#include "notetaker/caller_check.hpp"

namespace corvane::notetaker {

NotetakerResult<void> check_caller_window(std::string_view label) {
  if (label == kNotetakerWindowLabel || label == kHubWindowLabel) return {};
  return unexpected(NotetakerError::busy);
}

}  // namespace corvane::notetaker
