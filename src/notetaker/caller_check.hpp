// Which windows may call the note-taker's commands: the notetaker window and the hub's notetaker
// section. Every note-taker command runs this check after its arguments are decoded and before
// any work. Reads only the label; takes no lock.
#pragma once

#include <string_view>

#include "notetaker/records.hpp"

namespace corvane::notetaker {

inline constexpr std::string_view kNotetakerWindowLabel = "notetaker";
inline constexpr std::string_view kHubWindowLabel = "hub";

// Success for exactly "notetaker" or "hub"; "busy" for any other label.
NotetakerResult<void> check_caller_window(std::string_view label);

}  // namespace corvane::notetaker
