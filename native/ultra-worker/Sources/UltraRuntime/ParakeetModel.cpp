/*
 * Builds a speech model from a directory and runs audio through it. Loading reads the
 * configuration first, because its sizes shape the front end, the encoder and the decoder that are
 * built from it. A request passes from `generate` through `transcribe` to `tokens`, which takes
 * the chunks in order through `features`, the encoder and the decoder, and the collected ids then
 * become text. The member buffers `features_` and `samples_` are reused by these calls, so a
 * feature matrix must be consumed before the next one is computed.
 */
#include "ParakeetModel.hpp"

#include <cmath>
#include <optional>

#include "Bfloat16.hpp"
#include "Chunking.hpp"
#include "ModelFormat.hpp"
#include "Transcript.hpp"
#include "WeightLoader.hpp"
#include "base/regular_file.hpp"

namespace corvane::ultra_runtime {
namespace {

constexpr std::uintmax_t kMaxConfigBytes = 64u << 20;

expected<std::string, std::string> read_config(const std::filesystem::path& dir) {
  return files::read_regular_file(dir / std::string(format::kConfigFile), kMaxConfigBytes);
}

// The parameters this runtime refuses, with the reason; none when it runs them.
std::optional<std::string> refused_parameters(const worker::GenerationParameters& p) {
  if (p.temperature != 0.0f) return "only greedy decoding (temperature 0) is supported";
  // Written as a negated comparison so that NaN is refused too: NaN > 0 is false, and its negation
  // lands here. Infinity is caught by the upper bound.
  if (!(p.chunk_duration_s > 0.0) || p.chunk_duration_s > ParakeetModel::kMaxChunkSeconds) {
    return "chunk duration out of range";
  }
  if (!(p.min_chunk_duration_s >= 0.0) || p.min_chunk_duration_s > p.chunk_duration_s) {
    return "minimum chunk duration out of range";
  }
  // Zero is accepted and yields no tokens. A negative value must stop here, because `tokens` casts
  // the limit to an unsigned size, where -1 would become the largest one.
  if (p.max_tokens < 0) return "negative maximum tokens";
  return std::nullopt;
}

}  // namespace

expected<std::unique_ptr<ParakeetModel>, std::string> ParakeetModel::load(
    const std::filesystem::path& dir, const RuntimeOptions& options) {
  // Turns running out of memory into an ordinary error; other exceptions pass through to the
  // caller. A half-built model is freed by its unique_ptr on the way out.
  try {
    return load_model(dir, options);
  } catch (const std::bad_alloc&) {
    return unexpected("not enough memory to load " + dir.string());
  }
}

expected<std::unique_ptr<ParakeetModel>, std::string> ParakeetModel::load_model(
    const std::filesystem::path& dir, const RuntimeOptions& options) {
  auto text = read_config(dir);
  if (!text) return unexpected(text.error());
  auto config = parse_model_config(*text);
  if (!config) return unexpected(config.error());
  // The store lives only for this call, so whatever the encoder and decoder keep of the weights
  // has to be in `weights_`, not in the mapped files.
  auto store = TensorStore::open(dir);
  if (!store) return unexpected(store.error());

  std::unique_ptr<ParakeetModel> model(new ParakeetModel());
  // `config` is moved from here, so the steps below read `model->config_` instead.
  model->config_ = std::move(*config);
  const int threads = options.threads > 0 ? options.threads : ThreadPool::available_processors();
  model->pool_ = std::make_unique<ThreadPool>(threads);
  // The engine is built on the pool. `pool_` is declared before `engine_` in the class, so it is
  // destroyed after it; keep that order.
  model->engine_ = std::make_unique<MatrixEngine>(
      *model->pool_, options.kernels ? *options.kernels : best_kernels());
  model->front_end_ = std::make_unique<FrontEnd>(model->config_.front_end);
  WeightLoader weights(**store, model->config_.quantization, model->weights_);
  auto encoder = Encoder::load(model->config_.encoder, weights, *model->engine_);
  if (!encoder) return unexpected(encoder.error());
  model->encoder_ = std::move(*encoder);
  auto decoder = Decoder::load(model->config_.decoder, model->config_.encoder.d_model, weights,
                               *model->engine_);
  if (!decoder) return unexpected(decoder.error());
  model->decoder_ = std::move(*decoder);
  model->cache_limit_ = options.cache_limit;
  return model;
}

FeatureMatrix ParakeetModel::features(std::span<const float> samples) {
  const int frames = front_end_->frames(samples.size());
  // Rounds the row stride up to a whole number of panels. If the panel width were 16, 100 frames
  // would give a stride of 112, while the matrix still reports 100 frames.
  const std::size_t ld =
      (static_cast<std::size_t>(frames) + kPanelWidth - 1) / kPanelWidth * kPanelWidth;
  features_.reserve_at_least(static_cast<std::size_t>(config_.front_end.features) * ld);
  front_end_->compute(samples, features_.data(), ld, *pool_);
  return FeatureMatrix{features_.data(), ld, config_.front_end.features, frames};
}

std::vector<int> ParakeetModel::decode(const FeatureMatrix& encoded, std::size_t max_tokens) {
  DecoderState state = decoder_->initial_state();
  std::vector<int> tokens;
  decoder_->decode(encoded, state, max_tokens, tokens);
  return tokens;
}

expected<std::vector<int>, std::string> ParakeetModel::tokens(
    std::span<const float> samples, const worker::GenerationParameters& parameters) {
  if (auto refused = refused_parameters(parameters)) return unexpected(std::move(*refused));
  std::vector<int> tokens;
  if (samples.empty()) return tokens;
  // Created once, outside the loop, so that each chunk continues from the decoder state the
  // previous one left.
  DecoderState state = decoder_->initial_state();
  const auto max_tokens = static_cast<std::size_t>(parameters.max_tokens);
  for (const auto& [begin, end] :
       plan_chunks(samples.size(), config_.front_end.sample_rate, parameters.chunk_duration_s,
                   parameters.min_chunk_duration_s)) {
    // `tokens` accumulates over the chunks, so the limit applies to the whole request. Once it is
    // reached, the remaining chunks skip the front end and the encoder as well.
    if (tokens.size() >= max_tokens) break;
    const FeatureMatrix mel = features(samples.subspan(begin, end - begin));
    const FeatureMatrix encoded = encoder_->encode(mel);
    decoder_->decode(encoded, state, max_tokens, tokens);
  }
  // Checked after the last chunk, so the chunks of one request share the buffers. The encoder's
  // scratch alone decides, but the feature buffer is dropped with it.
  if (cache_limit_ && encoder_->scratch_bytes() > cache_limit_->load()) {
    encoder_->release_scratch();
    features_ = AlignedBuffer<float>();
  }
  return tokens;
}

expected<std::string, std::string> ParakeetModel::transcribe(
    std::span<const float> samples, const worker::GenerationParameters& parameters) {
  auto ids = tokens(samples, parameters);
  if (!ids) return unexpected(std::move(ids.error()));
  return transcript_text(config_.decoder.vocabulary, *ids);
}

expected<std::string, std::string> ParakeetModel::generate(
    std::span<const std::uint16_t> bfloat16_samples,
    const worker::GenerationParameters& parameters) {
  samples_.resize(bfloat16_samples.size());
  for (std::size_t i = 0; i < bfloat16_samples.size(); ++i) {
    samples_[i] = bfloat16_to_float(bfloat16_samples[i]);
  }
  auto text = transcribe(samples_, parameters);
  // Clearing keeps the capacity, so the shrink request is what lets the memory go. The text is
  // already complete and does not refer to the samples.
  samples_.clear();
  samples_.shrink_to_fit();
  return text;
}

}  // namespace corvane::ultra_runtime
