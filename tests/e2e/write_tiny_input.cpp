// write-tiny-input PATH [SECONDS]
//
// Writes the tiny test model's fixed input (16 kHz mono) as a WAV file, for the whole-application
// tests to play into the private sound server's microphone; with SECONDS, silence follows it up to
// that length.
#include <cstdio>
#include <cstdlib>

#include "audio/reduction.hpp"
#include "test_model.hpp"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: write-tiny-input PATH [SECONDS]\n");
    return 2;
  }
  auto samples = corvane::test_model::tiny_model_input();
  if (argc == 3) {
    const double seconds = std::strtod(argv[2], nullptr);
    if (!(seconds > 0 && seconds < 600)) {
      std::fprintf(stderr, "write-tiny-input: SECONDS must be between 0 and 600\n");
      return 2;
    }
    const auto length = static_cast<std::size_t>(seconds * 16000);
    if (length > samples.size()) samples.resize(length, 0.0f);
  }
  std::remove(argv[1]);
  if (auto written = corvane::audio::write_wav_file(argv[1], samples); !written) {
    std::fprintf(stderr, "write-tiny-input: %s\n", written.error().c_str());
    return 1;
  }
  return 0;
}
