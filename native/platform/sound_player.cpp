/*
 * Defines the destructor out of line, giving the vtable one home.
 */
#include "platform/sound_player.hpp"

namespace corvane::platform {

SoundPlayer::~SoundPlayer() = default;

}  // namespace corvane::platform
