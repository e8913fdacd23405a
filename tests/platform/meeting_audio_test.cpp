// The microphone's lookup by a stored identifier: which of the listed inputs it picks when
// identifiers and names of several inputs could match.
#include "platform/meeting_audio.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvane::platform {
namespace {

// Inputs are tried in list order, each by its identifier and then by its name, and the first match
// wins; so an earlier device's name beats a later device's identifier. A leading "CoreAudio:" in
// the stored identifier, in whatever letter case, is cut off once before comparing: "CoreAudio:a"
// becomes "a" and picks the second input, not the one listed as "CoreAudio:a".
TEST(ResolveMicrophone, OrderOfIdentifiersAndNames) {
  // Serves both as an identifier or name that could not be read and as the result when no input
  // matches.
  const std::nullopt_t none = std::nullopt;
  struct Case {
    const char* what;
    std::vector<MicrophoneCandidate> inputs;
    const char* id;
    // The index into inputs, so 0 is a match and has to be told apart from no value.
    std::optional<std::size_t> chosen;
  };
  const Case cases[] = {
      {"a device's identifier before its own name (both match)", {{"mic", "mic"}}, "mic", 0},
      {"an earlier device's name before a later device's identifier",
       {{"usb-1", "desk"}, {"desk", "Desk microphone"}},
       "desk",
       0},
      {"an earlier device's identifier before a later device's name",
       {{"desk", "Built-in"}, {"usb-1", "desk"}},
       "desk",
       0},
      {"the first of two devices with the same name",
       {{"a", "Headset"}, {"b", "Headset"}},
       "Headset",
       0},
      {"a later device when only it matches", {{"a", "A"}, {"b", "B"}}, "B", 1},
      {"an unreadable identifier or name is skipped, not matched",
       {{none, none}, {none, "desk"}, {"desk", none}},
       "desk",
       1},
      {"the prefix in another letter case is dropped; the rest keeps its case",
       {{"Mic", "x"}, {"mic", "y"}},
       "coreaudio:mic",
       1},
      {"letter case counts after the prefix", {{"Mic", "Mic"}}, "CoreAudio:mic", none},
      {"the prefix alone is the empty identifier", {{"a", ""}}, "CoreAudio:", 0},
      {"an empty identifier matches no device without an empty one", {{"a", "A"}}, "", none},
      {"the prefix is dropped once only", {{"CoreAudio:a", "x"}, {"a", "y"}}, "CoreAudio:a", 1},
      {"no device", {}, "mic", none},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_microphone(c.inputs, c.id), c.chosen) << c.what;
  }
}

}  // namespace
}  // namespace corvane::platform
