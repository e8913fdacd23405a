/*
 * Carries one request through in a single pass: its samples become bfloat16 in place, the model
 * turns them into text, and the language is settled last, since it may depend on that text. The
 * request is taken by value, and its sample buffer and locale are moved out on the way.
 */
#include "UltraWorker/Transcription.hpp"

#include <bit>
#include <chrono>
#include <cstring>
#include <utility>

namespace corvane::worker {

std::uint16_t to_bfloat16(float value) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  // Adding just under half of the dropped 16-bit range, plus the lowest kept bit, makes the shift
  // round ties to even: 0x3F808000 gives 0x3F80, while 0x3F818000 carries up to 0x3F82.
  const std::uint32_t rounding = 0x7FFFu + ((bits >> 16) & 1u);
  return static_cast<std::uint16_t>((bits + rounding) >> 16);
}

// Each 16-bit result is written at or before the 32-bit sample it came from, so the conversion
// runs front to back in the same storage.
Bfloat16Samples::Bfloat16Samples(SampleBuffer samples)
    : storage_(std::move(samples).release_bytes()), count_(storage_.size() / 4) {
  char* data = storage_.data();
  for (std::size_t i = 0; i < count_; ++i) {
    const std::uint16_t half = to_bfloat16(std::bit_cast<float>(load_le32(data + 4 * i)));
    std::memcpy(data + 2 * i, &half, sizeof half);
  }
}

expected<WorkerResponse, std::string> transcribe(WorkerRequest request, SpeechModel& model,
                                                 const platform::LanguageIdentifier& identifier) {
  const auto start = std::chrono::steady_clock::now();
  std::string text;
  if (!request.samples.empty()) {
    const Bfloat16Samples samples(std::move(request.samples));
    auto generated = model.generate(samples.view(), GenerationParameters{});
    if (!generated) return unexpected(std::move(generated.error()));
    text = std::move(*generated);
  }
  std::string language = request.locale ? std::move(*request.locale)
                                        : identifier.dominant_language(text).value_or("und");
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // Whole milliseconds, rounded down: 1,999,999 ns counts as 1.
  const auto ms = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / 1'000'000;
  return WorkerResponse::success(request.id, std::move(text), std::move(language), ms);
}

}  // namespace corvane::worker
