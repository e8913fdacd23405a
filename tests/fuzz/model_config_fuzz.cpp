// The model's config.json, as the runtime reads it and as the worker checks it before loading:
// an accepted configuration has the shapes the runtime divides and indexes by (positive sizes,
// heads dividing the width, an odd kernel, one piece per output, the quantisation the weights
// use), and the worker's check never refuses what the runtime accepts.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "UltraRuntime/ModelConfig.hpp"
#include "UltraWorker/ModelConfig.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto checked = corvane::worker::check_model_config_text(text);
  if (!checked) FUZZ_CHECK(!checked.error().empty());
  auto config = corvane::ultra_runtime::parse_model_config(text);
  if (!config) {
    FUZZ_CHECK(!config.error().empty());
    return 0;
  }
  FUZZ_CHECK(checked.has_value());
  const auto& encoder = config->encoder;
  FUZZ_CHECK(encoder.d_model > 0 && encoder.n_heads > 0 && encoder.n_layers > 0);
  FUZZ_CHECK(encoder.d_model % encoder.n_heads == 0);
  FUZZ_CHECK(encoder.head_dim() * encoder.n_heads == encoder.d_model);
  FUZZ_CHECK(encoder.conv_kernel_size % 2 == 1);
  FUZZ_CHECK(encoder.subsampling_factor > 0 &&
             (encoder.subsampling_factor & (encoder.subsampling_factor - 1)) == 0);
  FUZZ_CHECK(encoder.ff_dim() > 0);
  const auto& decoder = config->decoder;
  FUZZ_CHECK(decoder.vocab_size > 0);
  FUZZ_CHECK(decoder.vocabulary.size() == static_cast<std::size_t>(decoder.vocab_size));
  FUZZ_CHECK(!decoder.durations.empty());
  FUZZ_CHECK(config->front_end.hop_length > 0 && config->front_end.win_length > 0);
  FUZZ_CHECK(config->quantization.bits == 8 && config->quantization.group_size == 64);
  return 0;
}
