// A scripted meeting capture for tests.
//
// Tests set the script (microphone authorisation, the inputs and the default one, each source's
// format, the open and start codes of each stream, how many closes of each stream fail, whether
// sleep can be watched) and then drive the open streams from their own thread, standing in for
// the platform's: deliver() hands a buffer with its host time to a started stream, event() reports
// a property event, sleep() the machine going to sleep. configuration() answers what the test set
// last. The clock is the one the test passes (normally a VirtualClock). Log lines are kept.
// Safe to use from any thread; a delivery and a stream's close never overlap.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/meeting_audio.hpp"

namespace corvane::platform::sim {

enum class SimMeetingSource { microphone, system_audio };

struct SimMeetingAudioScript {
  bool authorized = true;
  std::vector<MicrophoneCandidate> inputs{{"builtin-mic", "Built-in Microphone"}};
  // The system's default input (a position in `inputs`); nothing: there is none.
  std::optional<std::size_t> default_input = 0;
  MeetingAudioFormat microphone_format{48000, 1};
  MeetingAudioFormat system_format{48000, 2};
  // A non-zero code makes the open (or the start) of that stream fail with it.
  std::int32_t system_open_code = 0;
  std::int32_t microphone_start_code = 0;
  std::int32_t system_start_code = 0;
  // How many closes of each stream answer false before one succeeds.
  int microphone_close_failures = 0;
  int system_close_failures = 0;
  bool sleep_watchable = true;
};

class SimMeetingAudio final : public MeetingAudio {
 public:
  explicit SimMeetingAudio(Clock& clock, SimMeetingAudioScript script = {});
  ~SimMeetingAudio() override;

  Clock& clock() override { return clock_; }
  bool microphone_authorized() override;
  expected<std::unique_ptr<MeetingAudioStream>, std::int32_t> open_microphone(
      const std::optional<std::string>& device_id, MeetingAudioHandlers handlers) override;
  expected<std::unique_ptr<MeetingAudioStream>, std::int32_t> open_system_audio(
      MeetingAudioHandlers handlers) override;
  std::unique_ptr<SleepWatch> watch_sleep(std::function<void()> on_sleep) override;
  void log(std::string_view level, std::string_view line) override;

  void set_script(SimMeetingAudioScript script);
  // Hands one buffer to the source's started stream; false when there is none.
  bool deliver(SimMeetingSource source, const void* data, std::size_t bytes,
               Clock::Duration host_time);
  bool deliver(SimMeetingSource source, const std::vector<float>& samples,
               Clock::Duration host_time) {
    return deliver(source, samples.data(), samples.size() * sizeof(float), host_time);
  }
  // Reports an event of the source's open stream; false when there is none.
  bool event(SimMeetingSource source, MeetingAudioEvent event);
  // Tells every sleep watch; answers how many there were.
  int sleep();
  // What microphone streams' configuration() answers from now on (running, device and format
  // start as the stream was opened).
  void set_microphone_configuration(MicrophoneConfiguration configuration);

  // The uid of the input the last microphone open chose (or its name when it has no uid).
  std::optional<std::string> opened_microphone();
  // Streams opened and not yet closed successfully.
  int open_streams();
  bool started(SimMeetingSource source);
  std::vector<std::string> log_lines();
  // Lines of the "error" level only.
  std::vector<std::string> error_lines();

  struct State;
  struct Core;
  class Stream;
  class Watch;

 private:
  Clock& clock_;
  std::shared_ptr<State> state_;
};

}  // namespace corvane::platform::sim
