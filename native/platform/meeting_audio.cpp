/*
 * Matches a stored microphone identifier against the listed inputs and answers an index into that
 * list.
 */
#include "platform/meeting_audio.hpp"

#include <algorithm>
#include <cctype>

#include "platform/audio_input.hpp"

namespace corvane::platform {

std::optional<std::size_t> resolve_microphone(const std::vector<MicrophoneCandidate>& inputs,
                                              std::string_view device_id) {
  std::string_view prefix = kInputDeviceIdPrefix;
  // The size check comes first because the comparison reads as many characters from device_id as
  // the prefix has.
  if (device_id.size() >= prefix.size() &&
      std::equal(prefix.begin(), prefix.end(), device_id.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
      })) {
    device_id.remove_prefix(prefix.size());
  }
  // List order outranks the kind of match: a name match on input 0 beats a uid match on input 1.
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (inputs[i].uid && *inputs[i].uid == device_id) return i;
    if (inputs[i].name && *inputs[i].name == device_id) return i;
  }
  return std::nullopt;
}

}  // namespace corvane::platform
