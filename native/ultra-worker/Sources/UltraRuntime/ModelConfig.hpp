// The configuration of a Parakeet TDT model, read from its "config.json" (keys: ModelFormat.hpp).
//
// `parse_model_config` checks what the runtime relies on: sizes positive and within sane bounds,
// heads dividing the model width, an odd convolution kernel, a power-of-two subsampling factor,
// a vocabulary of exactly `num_classes` pieces, one extra output per duration, and an 8-bit
// affine quantisation. Shapes of the tensors are checked later against these values.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"

namespace corvane::ultra_runtime {

enum class WindowKind { hann, hamming };
enum class JointActivation { relu, tanh, sigmoid };

struct FrontEndConfig {
  int sample_rate = 16000;
  int features = 128;
  int n_fft = 512;
  int win_length = 400;  // window_size * sample_rate
  int hop_length = 160;  // window_stride * sample_rate
  WindowKind window = WindowKind::hann;
  float preemph = 0.97f;  // 0: none
  float mag_power = 2.0f;
  bool log = true;
};

struct EncoderConfig {
  int feat_in = 128;
  int n_layers = 24;
  int d_model = 1024;
  int n_heads = 8;
  int ff_expansion_factor = 4;
  int subsampling_factor = 8;
  int subsampling_conv_channels = 256;
  int conv_kernel_size = 9;
  bool xscaling = true;
  bool use_bias = true;

  int head_dim() const { return d_model / n_heads; }
  int ff_dim() const { return d_model * ff_expansion_factor; }
  int subsampling_stages() const;
  // Feature bins left after the subsampling convolutions.
  int subsampled_features() const;
};

struct DecoderConfig {
  int vocab_size = 8192;  // pieces; the blank is index vocab_size
  int pred_hidden = 640;
  int pred_rnn_layers = 2;
  int joint_hidden = 640;
  JointActivation activation = JointActivation::relu;
  std::vector<std::string> vocabulary;
  std::vector<int> durations;
  int max_symbols = 10;  // tokens emitted at one frame before the decoder moves on
};

struct QuantizationConfig {
  int bits = 8;
  int group_size = 64;
};

struct ModelConfig {
  FrontEndConfig front_end;
  EncoderConfig encoder;
  DecoderConfig decoder;
  QuantizationConfig quantization;
};

// Parses the text of config.json. The error names the offending key.
expected<ModelConfig, std::string> parse_model_config(std::string_view text);

}  // namespace corvane::ultra_runtime
