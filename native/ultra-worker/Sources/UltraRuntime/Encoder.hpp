// The FastConformer encoder: log-mel features to one vector per 8 (the subsampling factor)
// feature frames.
//
// Subsampling: a 3x3 stride-2 convolution from one channel to C, then per further stage a
// depthwise 3x3 stride-2 convolution and a 1x1 convolution, each stage followed by ReLU, then a
// linear layer from C x F' to d_model and, with xscaling, a factor sqrt(d_model). Each conformer
// block: x += 0.5 FF1(LN(x)); x += MHSA(LN(x)) with relative positions (Transformer-XL style:
// scores (q + u) k^T + rel_shift((q + v) p^T), scaled by 1/sqrt(d_head)); x += Conv(LN(x))
// (1x1 to 2d, GLU, depthwise conv with batch norm folded into it at load, SiLU, 1x1);
// x += 0.5 FF2(LN(x)); x = LN(x). Feed-forward: linear, SiLU, linear. Layer norms use eps 1e-5.
//
// All activations are feature-major (row = feature, column = frame). The relative-position term
// p = linear_pos(sinusoids) depends only on the weights and the input length, so each layer keeps
// it for the longest input seen and shorter inputs use the middle of it. The encoder keeps these
// and its scratch buffers between calls; one thread at a time may call `encode`.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "AlignedBuffer.hpp"
#include "MatrixEngine.hpp"
#include "ModelConfig.hpp"
#include "WeightLoader.hpp"
#include "base/expected.hpp"

namespace corvane::ultra_runtime {

struct LayerNorm {
  std::vector<float> gamma, beta;
};

struct ConformerLayerWeights {
  LayerNorm norm_ff1, norm_att, norm_conv, norm_ff2, norm_out;
  Linear ff1_in, ff1_out, ff2_in, ff2_out;
  Linear q, k, v, out, pos;
  std::vector<float> pos_bias_u, pos_bias_v;  // n_heads x head_dim
  Linear pointwise1, pointwise2;
  std::vector<float> depthwise;       // d_model x kernel, batch norm folded in
  std::vector<float> depthwise_bias;  // d_model
};

struct SubsamplingWeights {
  std::vector<float> conv0, conv0_bias;  // C x 3 x 3, C
  struct Stage {
    std::vector<float> depthwise, depthwise_bias;  // C x 3 x 3, C
    Linear pointwise;                              // C x C
  };
  std::vector<Stage> stages;
  Linear out;  // d_model x (C * F')
};

// A feature-major matrix of `rows` x `cols` in a buffer with row stride `ld`.
struct FeatureMatrix {
  const float* data = nullptr;
  std::size_t ld = 0;
  int rows = 0;
  int cols = 0;
};

class Encoder {
 public:
  static expected<std::unique_ptr<Encoder>, std::string> load(const EncoderConfig& config,
                                                              WeightLoader& weights,
                                                              MatrixEngine& engine);

  // Runs subsampling and `layers` blocks (all by default) on features (feat_in x frames). The
  // result (d_model x output_frames) stays valid until the next call.
  FeatureMatrix encode(const FeatureMatrix& features, int layers = -1);

  // The bytes of the encoder's matrices as stored (MatrixRef::stored_bytes).
  std::size_t weight_bytes() const;

  // Bytes held by the scratch buffers kept between calls, and a way to give them back.
  std::size_t scratch_bytes() const;
  void release_scratch();

 private:
  Encoder(const EncoderConfig& config, MatrixEngine& engine) : config_(config), engine_(engine) {}

  void subsample(const FeatureMatrix& features);
  void layer(int index);
  void layer_norm_stats(const float* x, std::size_t ld, int rows);
  PackSource normalised(const float* x, std::size_t ld, int rows, const LayerNorm& norm);
  void attention(const ConformerLayerWeights& w, int layer_index);
  // Per head, the bfloat16 rows (relative position x head_dim) of linear_pos for `frames`.
  const std::uint16_t* relative_positions(int layer_index, int frames);
  void convolution(const ConformerLayerWeights& w);
  void feed_forward(const Linear& in, const Linear& out, const LayerNorm& norm);
  // Sinusoids (d_model x (2 * frames - 1)) for the relative positions frames-1 ... -(frames-1).
  void compute_positions(int frames);

  EncoderConfig config_;
  MatrixEngine& engine_;
  SubsamplingWeights subsampling_;
  std::vector<ConformerLayerWeights> layers_;

  int frames_ = 0;      // output frames of the current call
  std::size_t ld_ = 0;  // row stride of the d_model-row buffers
  AlignedBuffer<float> x_, hidden_, q_, k_, v_, attended_, gated_, pos_proj_;
  AlignedBuffer<float> mean_, rstd_;
  AlignedBuffer<float> norm_sums_;  // per block of rows, the layer norm's column sums
  AlignedBuffer<std::uint16_t> packed_;
  AlignedBuffer<float> maps_[2];         // subsampling feature maps
  AlignedBuffer<float> split_features_;  // the features' even and odd columns
  std::vector<AlignedBuffer<float>> channel_scratch_, map_scratch_;  // per worker
  AlignedBuffer<float> positions_;  // d_model x (2 * cached - 1) sinusoids, feature-major
  int cached_positions_ = 0;
  std::vector<AlignedBuffer<std::uint16_t>> rel_cache_;  // per layer, for cached_positions_
  std::vector<bool> rel_valid_;
  struct HeadScratch {
    AlignedBuffer<std::uint16_t> keys, packed;
    AlignedBuffer<float> scores, rel_scores, column;
  };
  std::vector<HeadScratch> head_scratch_;  // per worker
};

}  // namespace corvane::ultra_runtime
