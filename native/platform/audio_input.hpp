// Audio input devices and capture streams, as the dictation recorder needs them.
//
// A device is named by an opaque handle that stays valid while the device exists; its unique
// identifier (uid) is what settings store, prefixed with kInputDeviceIdPrefix. Devices that only
// play sound are listed too, with has_input false, so callers apply one rule for what an input is.
//
// Threads: every method may be called from any thread. A stream's data callback runs on the
// implementation's real-time thread and must not block or allocate; the error callback may run
// on any thread. Both may be called until stop() returns, never after.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::platform {

// Stored device ids are this prefix followed by the device's uid.
inline constexpr std::string_view kInputDeviceIdPrefix = "CoreAudio:";

struct AudioDevice {
  std::string handle;
  std::optional<std::string> uid;   // nothing when it cannot be read
  std::optional<std::string> name;  // nothing when it cannot be read
  bool has_input = false;           // offers at least one input configuration
};

enum class SampleFormat { float32, int16, unknown };

struct StreamFormat {
  double sample_rate = 0;
  std::uint32_t channels = 0;
  SampleFormat format = SampleFormat::unknown;
};

// An open input stream. Destroying it stops it first.
class AudioInputStream {
 public:
  virtual ~AudioInputStream() = default;
  AudioInputStream(const AudioInputStream&) = delete;
  AudioInputStream& operator=(const AudioInputStream&) = delete;
  // Starts delivering data; false when the device refuses.
  virtual bool start() = 0;
  // Stops delivery; when it returns no callback runs any more. May take a while.
  virtual void stop() = 0;

 protected:
  AudioInputStream() = default;
};

// Interleaved 32-bit float samples; `count` counts samples, not frames.
using AudioDataCallback = std::function<void(const float* samples, std::size_t count)>;
using AudioErrorCallback = std::function<void()>;

class AudioInput {
 public:
  virtual ~AudioInput() = default;

  // Every device in the system's order; nothing when the list cannot be read.
  virtual std::optional<std::vector<AudioDevice>> devices() = 0;
  // The system's default input device; nothing when there is none or it cannot be read.
  virtual std::optional<AudioDevice> default_input_device() = 0;
  // The device's input format; nothing when it cannot be read.
  virtual std::optional<StreamFormat> input_format(const std::string& handle) = 0;
  // Builds a float32 stream at `format`'s rate and channels; nullptr when it cannot be built.
  virtual std::unique_ptr<AudioInputStream> open_stream(const std::string& handle,
                                                        const StreamFormat& format,
                                                        AudioDataCallback on_data,
                                                        AudioErrorCallback on_error) = 0;
};

}  // namespace corvane::platform
