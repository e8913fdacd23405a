// The transcription step of the worker: one decoded request in, one success reply out.
//
// Samples are rounded to bfloat16, the precision the model computes in, in the request's own
// storage; the model's text is passed on unchanged; the language is the request's locale, or the
// dominant language of the text, or "und". The elapsed time covers the conversion, the model and
// the language identification, on the monotonic clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "UltraModel/SpeechRuntime.hpp"
#include "UltraProtocol/Protocol.hpp"
#include "platform/language_identifier.hpp"

namespace corvane::worker {

// The nearest bfloat16 of a finite float (ties to even), as its 16-bit pattern.
std::uint16_t to_bfloat16(float value);

// Samples rounded to bfloat16, in storage taken over from a SampleBuffer.
class Bfloat16Samples {
 public:
  explicit Bfloat16Samples(SampleBuffer samples);
  std::span<const std::uint16_t> view() const {
    return {reinterpret_cast<const std::uint16_t*>(storage_.data()), count_};
  }

 private:
  std::string storage_;
  std::size_t count_;
};

// Transcribes `request` with `model` and the default generation parameters. A request without
// samples gets an empty text and the model is not called. The model's refusal comes back as its
// reason, and whatever the model throws propagates (the worker answers that request
// "inference_failed").
expected<WorkerResponse, std::string> transcribe(WorkerRequest request, SpeechModel& model,
                                                 const platform::LanguageIdentifier& identifier);

}  // namespace corvane::worker
