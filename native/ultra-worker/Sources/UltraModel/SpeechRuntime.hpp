// The speech-to-text model runtime as the worker program sees it. It sits beside the worker and
// the runtime, which both include it: the worker calls it, a runtime implements it, and the
// program's build links one runtime.
//
// The worker loads one model from a model directory at start-up and keeps it for the life of the
// process; each request's samples (16 kHz mono, already rounded to bfloat16) are handed to
// `generate`, which answers the transcript text unchanged (not trimmed). The worker is
// single-threaded: a runtime may use threads of its own inside a call, but every method is
// called from the worker's main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/expected.hpp"

namespace corvane::worker {

enum class ComputeType { bfloat16 };

// The generation parameters of every request; the worker always passes the defaults.
struct GenerationParameters {
  int max_tokens = 8192;
  float temperature = 0.0f;
  float top_p = 0.95f;
  int top_k = 0;
  bool verbose = false;
  std::optional<std::string> language;  // forced language: none
  double chunk_duration_s = 30.0;
  double min_chunk_duration_s = 1.0;
  float repetition_penalty = 1.0f;
  int repetition_context_size = 32;
  std::optional<int> kv_bits;  // key-value cache not quantised
  int kv_group_size = 64;
  int quantized_kv_start = 0;
};

class SpeechModel {
 public:
  virtual ~SpeechModel() = default;
  // The sample rate the model's front end expects, in Hz.
  virtual int preprocessing_sample_rate() const = 0;
  // Transcribes the samples (bfloat16 bit patterns). A request the runtime refuses (parameters
  // it cannot run) answers the reason, for diagnostics; it may also throw std::exception on an
  // internal failure. Either way the worker answers that request "inference_failed" and goes on.
  virtual expected<std::string, std::string> generate(
      std::span<const std::uint16_t> bfloat16_samples, const GenerationParameters& parameters) = 0;
};

class SpeechRuntime {
 public:
  virtual ~SpeechRuntime() = default;
  // Loads the model in `model_dir`. The error text is for diagnostics only.
  virtual expected<std::unique_ptr<SpeechModel>, std::string> load(
      const std::filesystem::path& model_dir, ComputeType compute) = 0;
  // Caps memory the runtime keeps cached between requests.
  virtual void set_cache_limit(std::size_t bytes) = 0;
};

// The runtime linked into this build of the program.
std::unique_ptr<SpeechRuntime> make_speech_runtime();

}  // namespace corvane::worker
