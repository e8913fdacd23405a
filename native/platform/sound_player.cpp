#include "platform/sound_player.hpp"

#include "platform/default_instance.hpp"
#include "platform/linux/pulse_sound_player.hpp"

namespace corvane::platform {
namespace {

DefaultInstance<SoundPlayer>& instance() {
  static DefaultInstance<SoundPlayer> slot([]() -> std::shared_ptr<SoundPlayer> {
    return std::make_shared<PulseSoundPlayer>(default_sounds_directory());
  });
  return slot;
}

}  // namespace

SoundPlayer::~SoundPlayer() = default;

std::shared_ptr<SoundPlayer> default_sound_player() { return instance().get(); }

void set_default_sound_player(std::shared_ptr<SoundPlayer> player) {
  instance().set(std::move(player));
}

}  // namespace corvane::platform
