/*
 * Checks that dictation sounds play in call order, on one thread that is not the caller's, and
 * without holding the caller up. Each test installs a simulated player with use_facility, calls
 * zarqo_play_dictation_sound and waits until the player has recorded two plays; TearDown then
 * removes the player.
 */
#include "zarqo/sound.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "../support/eventually.hpp"
#include "../support/installed_platform.hpp"
#include "platform/sim/sim_sound_player.hpp"

namespace corvane {
namespace {

using namespace std::chrono_literals;

// Holds every play until the test opens the gate, then records it.
class GatedPlayer : public platform::SimSoundPlayer {
 public:
  void play(std::string_view name, float volume) override {
    gate_.wait();
    SimSoundPlayer::play(name, volume);
  }
  void open() { opened_.set_value(); }

 private:
  std::promise<void> opened_;
  // Built from opened_, so opened_ must stay declared above it. The shared future lets every play
  // wait on the same gate, and once it is open later plays pass at once.
  std::shared_future<void> gate_ = opened_.get_future().share();
};

class DictationSound : public ::testing::Test {
 protected:
  void TearDown() override {
    corvane::testing::use_facility(&platform::Platform::sound_player, nullptr);
  }
};

TEST_F(DictationSound, StartAndStopPlayInOrderOffTheCallersThread) {
  auto player = std::make_shared<platform::SimSoundPlayer>();
  corvane::testing::use_facility(&platform::Platform::sound_player, player);
  zarqo_play_dictation_sound(true);
  zarqo_play_dictation_sound(false);
  ASSERT_TRUE(player->wait_for_plays(2, testing::kPatience));
  auto plays = player->plays();
  ASSERT_EQ(plays.size(), 2u);
  EXPECT_EQ(plays[0].name, "recording-start");
  EXPECT_EQ(plays[1].name, "recording-stop");
  EXPECT_FLOAT_EQ(plays[0].volume, 0.2f);
  EXPECT_FLOAT_EQ(plays[1].volume, 0.2f);
  EXPECT_NE(plays[0].thread, std::this_thread::get_id());
  EXPECT_EQ(plays[0].thread, plays[1].thread);
}

TEST_F(DictationSound, CallerNeverWaitsForTheSound) {
  auto player = std::make_shared<GatedPlayer>();
  corvane::testing::use_facility(&platform::Platform::sound_player, player);
  // Both calls return while the first sound is still held.
  zarqo_play_dictation_sound(true);
  zarqo_play_dictation_sound(false);
  // Checked before open(): a held play has not reached the recording step, so the list is empty
  // whatever the thread timing.
  EXPECT_TRUE(player->plays().empty());
  player->open();
  ASSERT_TRUE(player->wait_for_plays(2, testing::kPatience));
  EXPECT_EQ(player->plays()[0].name, "recording-start");
  EXPECT_EQ(player->plays()[1].name, "recording-stop");
}

}  // namespace
}  // namespace corvane
