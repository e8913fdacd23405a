// A loaded Parakeet TDT model: front end, encoder, decoder and vocabulary over one thread pool.
//
// `generate` is the worker's entry (SpeechRuntime.hpp): bfloat16 samples in, transcript out.
// The samples are cut into chunks (Chunking.hpp); each chunk goes through the front end and the
// encoder on its own, and the decoder carries its state from chunk to chunk. Decoding is greedy:
// of the generation parameters, max_tokens, chunk_duration_s and min_chunk_duration_s apply;
// a temperature other than 0 is refused; the rest (nucleus and top-k sampling, the repetition
// penalty, key-value cache settings, language, verbosity) has nothing to act on in this model.
//
// Scratch buffers grow to the largest chunk seen and are kept between requests unless they
// exceed the cache limit, so memory is flat across requests. The weights are copied out of the
// mapped files at load (WeightArena.hpp); the files are not read afterwards.
// One thread at a time may call a model; it runs its own pool of compute threads.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "Decoder.hpp"
#include "Encoder.hpp"
#include "FrontEnd.hpp"
#include "MatrixEngine.hpp"
#include "ModelConfig.hpp"
#include "Safetensors.hpp"
#include "ThreadPool.hpp"
#include "UltraModel/SpeechRuntime.hpp"
#include "WeightArena.hpp"
#include "base/expected.hpp"

namespace corvane::ultra_runtime {

struct RuntimeOptions {
  int threads = 0;  // compute threads including the caller; 0: one per available processor
  const KernelTable* kernels = nullptr;                   // null: the fastest this processor runs
  std::shared_ptr<std::atomic<std::size_t>> cache_limit;  // null: no limit
};

class ParakeetModel : public worker::SpeechModel {
 public:
  static constexpr double kMaxChunkSeconds = 120.0;

  static expected<std::unique_ptr<ParakeetModel>, std::string> load(
      const std::filesystem::path& dir, const RuntimeOptions& options = {});

  int preprocessing_sample_rate() const override { return config_.front_end.sample_rate; }
  expected<std::string, std::string> generate(
      std::span<const std::uint16_t> bfloat16_samples,
      const worker::GenerationParameters& parameters) override;

  // The same from float32 samples (tests, tools, benchmarks). Parameters that make no sense
  // (a temperature other than 0, chunk durations out of range, a negative token limit) are
  // refused with the reason.
  expected<std::string, std::string> transcribe(std::span<const float> samples,
                                                const worker::GenerationParameters& parameters);
  // Token ids for the samples, before they become text; refused as transcribe refuses.
  expected<std::vector<int>, std::string> tokens(std::span<const float> samples,
                                                 const worker::GenerationParameters& parameters);

  // The front end's features of one chunk (valid until the next call).
  FeatureMatrix features(std::span<const float> samples);
  // The encoder on features: subsampling and the first `layers` blocks (all when negative).
  FeatureMatrix encode(const FeatureMatrix& features, int layers = -1) {
    return encoder_->encode(features, layers);
  }

  // The decoder from its initial state on one chunk's encoder output (for benchmarks that time
  // the decoder on its own).
  std::vector<int> decode(const FeatureMatrix& encoded, std::size_t max_tokens);

  int threads() const { return pool_->size(); }
  const KernelTable& kernels() const { return engine_->kernels(); }
  // Floating-point operations of the matrix products run so far, and the bytes of weights they
  // read.
  std::uint64_t matrix_flops() const { return engine_->flops(); }
  std::uint64_t weight_bytes() const { return engine_->weight_bytes(); }
  int encoder_layers() const { return config_.encoder.n_layers; }
  // The bytes of the encoder's matrices as stored.
  std::size_t encoder_weight_bytes() const { return encoder_->weight_bytes(); }

 private:
  ParakeetModel() = default;
  static expected<std::unique_ptr<ParakeetModel>, std::string> load_model(
      const std::filesystem::path& dir, const RuntimeOptions& options);

  ModelConfig config_;
  WeightArena weights_;
  std::unique_ptr<ThreadPool> pool_;
  std::unique_ptr<MatrixEngine> engine_;
  std::unique_ptr<FrontEnd> front_end_;
  std::unique_ptr<Encoder> encoder_;
  std::unique_ptr<Decoder> decoder_;
  std::shared_ptr<std::atomic<std::size_t>> cache_limit_;
  AlignedBuffer<float> features_;
  std::vector<float> samples_;
};

}  // namespace corvane::ultra_runtime
