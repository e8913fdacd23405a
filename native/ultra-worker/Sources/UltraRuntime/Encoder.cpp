/*
 * Turns a feature matrix (features as rows, time as columns) into encoder frames: strided
 * convolutions shrink both axes, a projection maps each remaining column to d_model values, and a
 * stack of Conformer layers refines them. encode drives it: subsample fills x_ and sets frames_
 * and ld_, which the later steps read, then each layer updates x_ in place, and the result is a
 * view of x_. Normalisation is mostly handed to the packing of a product's input, through the
 * shared mean_ and rstd_. The products share packed_ too, so their order matters and one encoder
 * runs one encode at a time. load builds the weights; the scratch grows on demand and can be
 * released between inputs.
 */
#include "Encoder.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Bfloat16.hpp"
#include "ModelFormat.hpp"
#include "Widest.hpp"

namespace corvane::ultra_runtime {
namespace {

// Added to the variance: a frame whose values are all equal has variance 0, and its reciprocal
// deviation then stays finite, at about 316, instead of dividing by zero.
constexpr float kNormEps = 1e-5f;
constexpr float kBatchNormEps = 1e-5f;
// Rows per task of the loops over the d_model rows of the activations: the products' blocks of
// rows (MatrixEngine), so that a worker takes the rows it wrote.
constexpr int kRowsPerTask = 32;

// Rounds up to a multiple of `to`, which must not be zero: 17 to a multiple of 16 gives 32, while
// 16 and 0 stay as they are.
std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }
// Output length of a convolution with kernel 3, stride 2 and padding 1: 5 and 6 both give 3, and 1
// gives 1. As integer division truncates towards zero, 0 gives 1 as well.
int halve(int n) { return (n - 1) / 2 + 1; }

// The even and odd columns of a map of F rows of T values (row stride ld_in), each row's `half`
// values of either kind at even + f * half and odd + f * half, zero beyond T: the layout a
// stride-2 convolution reads as contiguous values.
void split_columns(const float* in, std::size_t ld_in, int F, int T, int half, float* even,
                   float* odd) {
  for (int f = 0; f < F; ++f) {
    const float* row = in + static_cast<std::size_t>(f) * ld_in;
    float* e = even + static_cast<std::size_t>(f) * half;
    float* o = odd + static_cast<std::size_t>(f) * half;
    for (int t = 0; t < half; ++t) {
      // With T = 5 and half = 4, the even row holds columns 0, 2, 4 and a zero, the odd row
      // columns 1, 3 and two zeros. These zeros are the padding after the last frame, so the
      // convolution needs no test at its right edge.
      e[t] = 2 * t < T ? row[2 * t] : 0.0f;
      o[t] = 2 * t + 1 < T ? row[2 * t + 1] : 0.0f;
    }
  }
}

// A 3x3 stride-2 convolution with padding 1 of one channel map of F rows, split by
// split_columns with half = T_out + 1, into F_out x T_out values (row stride ld_out). Taps are
// w[time][freq]; acc is scratch for T_out values.
[[gnu::always_inline]] inline void conv3x3_stride2_loops(const float* even, const float* odd, int F,
                                                         const float* w, float bias, float* out,
                                                         std::size_t ld_out, int F_out, int T_out,
                                                         bool relu, float* acc) {
  // The row stride of both halves, so it must be the value split_columns was given; another one
  // would read across rows.
  const int half = T_out + 1;
  for (int fo = 0; fo < F_out; ++fo) {
    for (int t = 0; t < T_out; ++t) acc[t] = bias;
    for (int j = 0; j < 3; ++j) {
      // Output row fo is centred on input row 2 * fo. Row -1, and row F when the last centre is F
      // - 1, are padding: they would add zeros, so they are skipped.
      const int fi = 2 * fo + j - 1;
      if (fi < 0 || fi >= F) continue;
      const float* e = even + static_cast<std::size_t>(fi) * half;
      const float* o = odd + static_cast<std::size_t>(fi) * half;
      // The three time taps for one frequency tap j; the weights are stored time first, hence the
      // step of 3.
      const float w0 = w[0 * 3 + j], w1 = w[1 * 3 + j], w2 = w[2 * 3 + j];
      // Time tap 0 reads input column 2t - 1 (odd column t - 1), tap 1 column 2t, tap 2 2t + 1.
      acc[0] += w1 * e[0] + w2 * o[0];
      // Frame 0 is handled apart because its left neighbour is padding: o[-1] would lie before the
      // buffer or be the last value of the previous row.
      for (int t = 1; t < T_out; ++t) acc[t] += w0 * o[t - 1] + w1 * e[t] + w2 * o[t];
    }
    float* dst = out + static_cast<std::size_t>(fo) * ld_out;
    for (int t = 0; t < T_out; ++t) dst[t] = relu ? std::max(acc[t], 0.0f) : acc[t];
  }
}

void conv3x3_stride2_split(const float* even, const float* odd, int F, const float* w, float bias,
                           float* out, std::size_t ld_out, int F_out, int T_out, bool relu,
                           float* acc) {
  widest<conv3x3_stride2_loops>(even, odd, F, w, bias, out, ld_out, F_out, T_out, relu, acc);
}

// The same convolution of a map as it lies (F rows of T values, row stride ld_in), split into
// scratch first.
void conv3x3_stride2(const float* in, std::size_t ld_in, int F, int T, const float* w, float bias,
                     float* out, std::size_t ld_out, int F_out, int T_out, bool relu,
                     AlignedBuffer<float>& scratch) {
  const int half = T_out + 1;
  // One buffer holds three runs: F * half even values, as many odd ones, then T_out accumulators.
  // For F = 40 and T_out = 100 that is 4040 + 4040 + 100 = 8180 floats.
  scratch.reserve_at_least(static_cast<std::size_t>(2 * F) * half + T_out);
  float* even = scratch.data();
  float* odd = even + static_cast<std::size_t>(F) * half;
  split_columns(in, ld_in, F, T, half, even, odd);
  conv3x3_stride2_split(even, odd, F, w, bias, out, ld_out, F_out, T_out, relu,
                        odd + static_cast<std::size_t>(F) * half);
}

// One channel of the convolution module: a * sigmoid(b) for its two halves a and b (T values
// each), the depthwise convolution of `kernel` taps centred on each frame (zero padding), then
// SiLU (x * sigmoid(x)), into out. glu holds T + kernel - 1 values and e T.
[[gnu::always_inline]] inline void gated_depthwise_silu(const float* a, const float* b, int T,
                                                        const float* taps, int kernel, float bias,
                                                        float* out, float* glu, float* e,
                                                        void (*exp_inplace)(float*, std::size_t)) {
  // Frames of padding on either side. An odd kernel makes pad + T + pad equal to T + kernel - 1,
  // the size of glu: with 9 taps, pad is 4 and output t reads frames t - 4 to t + 4.
  const int pad = (kernel - 1) / 2;
  std::fill(glu, glu + pad, 0.0f);
  // a * sigmoid(b) is computed as a / (1 + exp(-b)), so that the whole row goes through one call
  // of the vector exponential.
  for (int t = 0; t < T; ++t) e[t] = -b[t];
  exp_inplace(e, static_cast<std::size_t>(T));
  for (int t = 0; t < T; ++t) glu[pad + t] = a[t] / (1.0f + e[t]);
  std::fill(glu + pad + T, glu + 2 * pad + T, 0.0f);
  for (int t = 0; t < T; ++t) out[t] = bias;
  // The taps are the outer loop so that the inner one runs over contiguous frames. glu already
  // holds the padding, so t + k stays in range without a test.
  for (int k = 0; k < kernel; ++k) {
    const float tap = taps[k];
    for (int t = 0; t < T; ++t) out[t] += tap * glu[t + k];
  }
  // e is free again once glu is filled, so the SiLU reuses it for exp(-out).
  for (int t = 0; t < T; ++t) e[t] = -out[t];
  exp_inplace(e, static_cast<std::size_t>(T));
  for (int t = 0; t < T; ++t) out[t] /= 1.0f + e[t];
}

// sum[c] += value(row r, column c) for the rows [r0, r1) of x (row stride ld) and cols columns,
// the value itself or, with a mean, its centred square: a layer norm's sums over a block of rows.
[[gnu::always_inline]] inline void add_rows(const float* x, std::size_t ld, int r0, int r1,
                                            int cols, const float* mean, float* sum) {
  // sum is added to, not cleared: the caller zeroes it before the block's first row.
  for (int r = r0; r < r1; ++r) {
    const float* row = x + static_cast<std::size_t>(r) * ld;
    if (mean) {
      for (int c = 0; c < cols; ++c) {
        const float centred = row[c] - mean[c];
        sum[c] += centred * centred;
      }
    } else {
      for (int c = 0; c < cols; ++c) sum[c] += row[c];
    }
  }
}

// dst[c][r] = bfloat16(src[r][c]) for rows r < rows (row stride ld) and columns c < cols, in
// blocks that keep both sides in the cache.
void transpose_to_bfloat16(const float* src, std::size_t ld, int rows, int cols,
                           std::uint16_t* dst) {
  constexpr int kBlock = 16;
  for (int c0 = 0; c0 < cols; c0 += kBlock) {
    for (int r0 = 0; r0 < rows; r0 += kBlock) {
      for (int c = c0; c < std::min(cols, c0 + kBlock); ++c) {
        for (int r = r0; r < std::min(rows, r0 + kBlock); ++r) {
          // The destination has no padding between its rows: the stride is `rows`, not ld. With 64
          // rows, the value at row 3, column 2 goes to index 2 * 64 + 3 = 131.
          dst[static_cast<std::size_t>(c) * rows + r] =
              float_to_bfloat16(src[static_cast<std::size_t>(r) * ld + c]);
        }
      }
    }
  }
}

}  // namespace

// Failed reads are recorded in the loader and not tested one by one. The layer loop stops once
// w.ok() is false, and the error is returned at the end, so a caller gets either a complete
// encoder or a message.
expected<std::unique_ptr<Encoder>, std::string> Encoder::load(const EncoderConfig& config,
                                                              WeightLoader& w,
                                                              MatrixEngine& engine) {
  std::unique_ptr<Encoder> encoder(new Encoder(config, engine));
  const int C = config.subsampling_conv_channels;
  const int d = config.d_model;
  const int ff = config.ff_dim();
  const int H = config.n_heads;
  const int dh = config.head_dim();
  const int kernel = config.conv_kernel_size;
  const bool bias = config.use_bias;
  const int stages = config.subsampling_stages();

  SubsamplingWeights& sub = encoder->subsampling_;
  sub.conv0 = w.tensor(format::pre_encode_conv(0) + ".weight", {C, 3, 3, 1});
  sub.conv0_bias = w.tensor(format::pre_encode_conv(0) + ".bias", {C});
  // Stage s is a depthwise convolution numbered 3s - 1 followed by a pointwise one numbered 3s: 2
  // and 3 for the second stage, 5 and 6 for the third. The first stage is conv0 alone, so
  // sub.stages[s - 1] belongs to stage index s.
  for (int s = 1; s < stages; ++s) {
    SubsamplingWeights::Stage stage;
    const std::string depthwise = format::pre_encode_conv(3 * s - 1);
    const std::string pointwise = format::pre_encode_conv(3 * s);
    stage.depthwise = w.tensor(depthwise + ".weight", {C, 3, 3, 1});
    stage.depthwise_bias = w.tensor(depthwise + ".bias", {C});
    // A 1x1 convolution multiplies the channels of each position by the same C x C matrix, so its
    // four-dimensional tensor is taken as a plain matrix and run by the matrix engine.
    stage.pointwise.weight = w.matrix(pointwise, C, C, {C, 1, 1, C});
    stage.pointwise.bias = w.tensor(pointwise + ".bias", {C});
    sub.stages.push_back(std::move(stage));
  }
  // The input width must equal the C * F' rows that subsample flattens the last map to. This layer
  // has a bias whatever use_bias says.
  sub.out = w.linear(format::kPreEncodeOut, d, C * config.subsampled_features(), true);

  for (int i = 0; i < config.n_layers && w.ok(); ++i) {
    ConformerLayerWeights l;
    auto norm = [&](std::string_view name) {
      return LayerNorm{w.tensor(format::layer(i, name) + ".weight", {d}),
                       w.tensor(format::layer(i, name) + ".bias", {d})};
    };
    l.norm_ff1 = norm("norm_feed_forward1");
    l.norm_att = norm("norm_self_att");
    l.norm_conv = norm("norm_conv");
    l.norm_ff2 = norm("norm_feed_forward2");
    l.norm_out = norm("norm_out");
    l.ff1_in = w.linear(format::layer(i, "feed_forward1.linear1"), ff, d, bias);
    l.ff1_out = w.linear(format::layer(i, "feed_forward1.linear2"), d, ff, bias);
    l.ff2_in = w.linear(format::layer(i, "feed_forward2.linear1"), ff, d, bias);
    l.ff2_out = w.linear(format::layer(i, "feed_forward2.linear2"), d, ff, bias);
    l.q = w.linear(format::layer(i, "self_attn.linear_q"), d, d, bias);
    l.k = w.linear(format::layer(i, "self_attn.linear_k"), d, d, bias);
    l.v = w.linear(format::layer(i, "self_attn.linear_v"), d, d, bias);
    l.out = w.linear(format::layer(i, "self_attn.linear_out"), d, d, bias);
    // Loaded without a bias in every configuration; relative_positions relies on this and passes
    // none to its product.
    l.pos = w.linear(format::layer(i, "self_attn.linear_pos"), d, d, false);
    l.pos_bias_u = w.tensor(format::layer(i, "self_attn.pos_bias_u"), {H, dh});
    l.pos_bias_v = w.tensor(format::layer(i, "self_attn.pos_bias_v"), {H, dh});
    // Twice d_model rows come out: the first d are the values and the next d their gates, which
    // convolution pairs as rows c and c + d.
    l.pointwise1.weight = w.product_matrix(format::layer(i, "conv.pointwise_conv1"), 2 * d, d,
                                           {2 * d, 1, d}, engine.kernels());
    l.pointwise2.weight = w.product_matrix(format::layer(i, "conv.pointwise_conv2"), d, d,
                                           {d, 1, d}, engine.kernels());
    if (bias) {
      l.pointwise1.bias = w.tensor(format::layer(i, "conv.pointwise_conv1.bias"), {2 * d});
      l.pointwise2.bias = w.tensor(format::layer(i, "conv.pointwise_conv2.bias"), {d});
    }
    auto depthwise = w.tensor(format::layer(i, "conv.depthwise_conv.weight"), {d, kernel, 1});
    // Without a stored bias, zeros stand in, because folding the batch norm below gives each
    // channel an offset in either case.
    auto depthwise_bias = bias ? w.tensor(format::layer(i, "conv.depthwise_conv.bias"), {d})
                               : std::vector<float>(static_cast<std::size_t>(d), 0.0f);
    const auto bn_weight = w.tensor(format::layer(i, "conv.batch_norm.weight"), {d});
    const auto bn_bias = w.tensor(format::layer(i, "conv.batch_norm.bias"), {d});
    const auto bn_mean = w.tensor(format::layer(i, "conv.batch_norm.running_mean"), {d});
    const auto bn_var = w.tensor(format::layer(i, "conv.batch_norm.running_var"), {d});
    // The fold below indexes these tensors by channel, so a failed read has to leave the loop
    // before it.
    if (!w.ok()) break;
    // Batch norm in inference is an affine map per channel: fold it into the depthwise conv.
    for (int c = 0; c < d; ++c) {
      // Nothing non-linear lies between the convolution and its norm, so ((conv + bias) - mean) *
      // factor + beta can be spread over taps and bias. With weight 2, variance 4, mean 1, beta
      // 0.5 and bias 3, factor is about 1 and the new bias (3 - 1) * 1 + 0.5 = 2.5.
      const float factor = bn_weight[c] / std::sqrt(bn_var[c] + kBatchNormEps);
      for (int k = 0; k < kernel; ++k)
        depthwise[static_cast<std::size_t>(c) * kernel + k] *= factor;
      depthwise_bias[c] = (depthwise_bias[c] - bn_mean[c]) * factor + bn_bias[c];
    }
    l.depthwise = std::move(depthwise);
    l.depthwise_bias = std::move(depthwise_bias);
    encoder->layers_.push_back(std::move(l));
  }
  if (!w.ok()) return unexpected(w.error());
  encoder->rel_cache_.resize(encoder->layers_.size());
  encoder->rel_valid_.assign(encoder->layers_.size(), false);
  // One entry per worker, indexed by the worker number the pool hands to a task, so tasks running
  // at the same time do not share a buffer.
  encoder->channel_scratch_.resize(static_cast<std::size_t>(engine.pool().size()));
  encoder->map_scratch_.resize(static_cast<std::size_t>(engine.pool().size()));
  encoder->head_scratch_.resize(static_cast<std::size_t>(engine.pool().size()));
  return encoder;
}

// Works through the stages with two map buffers used in turn, then projects the last map into x_.
// With three stages, 128 features by 1000 columns become 64 x 500, 32 x 250 and 16 x 125, so 125
// frames come out.
void Encoder::subsample(const FeatureMatrix& features) {
  const int C = config_.subsampling_conv_channels;
  const int stages = config_.subsampling_stages();
  // Map sizes per stage: F[s] x T[s] after s stride-2 convolutions.
  std::vector<int> F{features.rows}, T{features.cols};
  for (int s = 0; s < stages; ++s) {
    F.push_back(halve(F.back()));
    T.push_back(halve(T.back()));
  }
  // Rows are padded to whole panels, so a map's stride is usually larger than its T[s] valid
  // columns. Sizes and offsets use the stride, loops over values use T[s].
  auto ldt = [&](int s) { return round_up(static_cast<std::size_t>(T[s]), kPanelWidth); };
  auto map_size = [&](int s) { return static_cast<std::size_t>(F[s]) * ldt(s); };

  // Stage 1 (and the first depthwise conv of stage 2) one channel at a time, so the largest map
  // (C x F/2 x T/2) is never held whole. Every channel's first convolution reads the same
  // features: they are split into even and odd columns once, for all.
  const int first_out = stages >= 2 ? 2 : 1;
  // Must stay T_out + 1 of the first convolution, since conv3x3_stride2_loops derives its row
  // stride from T_out in the same way.
  const int half = T[1] + 1;
  const std::size_t split_size = static_cast<std::size_t>(F[0]) * half;
  split_features_.reserve_at_least(2 * split_size);
  constexpr int kSplitRows = 16;
  // Each task splits its own run of up to 16 rows into both halves, so the writes do not overlap:
  // 128 rows make 8 tasks.
  engine_.pool().run((F[0] + kSplitRows - 1) / kSplitRows, [&](int task, int) {
    const int f0 = task * kSplitRows;
    const int rows = std::min(F[0], f0 + kSplitRows) - f0;
    const std::size_t at = static_cast<std::size_t>(f0) * half;
    split_columns(features.data + static_cast<std::size_t>(f0) * features.ld, features.ld, rows,
                  T[0], half, split_features_.data() + at,
                  split_features_.data() + split_size + at);
  });
  maps_[0].reserve_at_least(static_cast<std::size_t>(C) * map_size(first_out));
  engine_.pool().run(C, [&](int c, int worker) {
    auto& scratch = channel_scratch_[static_cast<std::size_t>(worker)];
    const float* w0 = subsampling_.conv0.data() + static_cast<std::size_t>(c) * 9;
    float* out = maps_[0].data() + static_cast<std::size_t>(c) * map_size(first_out);
    const float* even = split_features_.data();
    const float* odd = even + split_size;
    scratch.reserve_at_least(static_cast<std::size_t>(T[1]));
    // With a single stage, the first convolution writes straight to maps_[0], and the loop over
    // later stages below does not run.
    if (stages == 1) {
      conv3x3_stride2_split(even, odd, F[0], w0, subsampling_.conv0_bias[c], out, ldt(1), F[1],
                            T[1], true, scratch.data());
      return;
    }
    // Holds one channel's first map per worker, overwritten by the next channel that worker takes.
    auto& map = map_scratch_[static_cast<std::size_t>(worker)];
    map.reserve_at_least(static_cast<std::size_t>(F[1]) * ldt(1));
    conv3x3_stride2_split(even, odd, F[0], w0, subsampling_.conv0_bias[c], map.data(), ldt(1), F[1],
                          T[1], true, scratch.data());
    const auto& stage = subsampling_.stages[0];
    // This call may regrow scratch, which is fine at this point: the first convolution has
    // finished with its accumulators there. No ReLU is applied here, as it follows the pointwise
    // product.
    conv3x3_stride2(map.data(), ldt(1), F[1], T[1],
                    stage.depthwise.data() + static_cast<std::size_t>(c) * 9,
                    stage.depthwise_bias[c], out, ldt(2), F[2], T[2], false, scratch);
  });
  int current = 0;
  // On entry maps_[current] holds the depthwise output of stage index s, with sizes F[s + 1] and
  // T[s + 1]. The body applies that stage's pointwise product and, if another stage follows, its
  // depthwise convolution. With three stages the data goes from buffer 0 to 1, back to 0, and ends
  // in 1.
  for (int s = 1; s < stages; ++s) {
    // 1x1 convolution across channels with ReLU: a product over every position of the maps.
    const std::size_t positions = map_size(s + 1);
    const auto& stage = subsampling_.stages[s - 1];
    // Each channel's whole map, padding columns included, is one row of the operand, so a single
    // product covers the stage. The padding results are not used: the next convolution reads T
    // columns a row. The number of positions must fit an int.
    PackSource src{maps_[current].data(), positions, C, static_cast<int>(positions)};
    const PackedOperand x = engine_.pack_for(stage.pointwise.weight, src, packed_);
    const int next = 1 - current;
    maps_[next].reserve_at_least(static_cast<std::size_t>(C) * positions);
    engine_.multiply(stage.pointwise.weight, x,
                     ProductOutput{maps_[next].data(), positions, stage.pointwise.bias.data(),
                                   Activation::relu, 0.0f});
    current = next;
    if (s + 1 < stages) {
      const auto& following = subsampling_.stages[s];
      const std::size_t out_size = map_size(s + 2);
      // The other buffer was the input of the product just done, so its contents are no longer
      // needed and it can take the next map.
      maps_[1 - current].reserve_at_least(static_cast<std::size_t>(C) * out_size);
      engine_.pool().run(C, [&](int c, int worker) {
        conv3x3_stride2(maps_[current].data() + c * positions, ldt(s + 1), F[s + 1], T[s + 1],
                        following.depthwise.data() + static_cast<std::size_t>(c) * 9,
                        following.depthwise_bias[c], maps_[1 - current].data() + c * out_size,
                        ldt(s + 2), F[s + 2], T[s + 2], false,
                        channel_scratch_[static_cast<std::size_t>(worker)]);
      });
      current = 1 - current;
    }
  }

  // Flatten channel-major (c * F' + f) and project to d_model.
  const int d = config_.d_model;
  // From here on frames_ and ld_ describe x_ and the activations derived from it; the layers must
  // not run before they are set.
  frames_ = T[stages];
  ld_ = ldt(stages);
  x_.reserve_at_least(static_cast<std::size_t>(d) * ld_);
  // No copy is needed to flatten: the channels' maps follow one another with the same stride, so
  // row c * F' + f of this view is row f of channel c.
  PackSource src{maps_[current].data(), ld_, C * F[stages], frames_};
  const PackedOperand x = engine_.pack_for(subsampling_.out.weight, src, packed_);
  engine_.multiply(
      subsampling_.out.weight, x,
      ProductOutput{x_.data(), ld_, subsampling_.out.bias.data(), Activation::none, 0.0f});
  if (config_.xscaling) {
    // The scale multiplies the projection before the first layer: for a d_model of 1024 it is 32.
    const float scale = std::sqrt(static_cast<float>(d));
    engine_.pool().run(d, [&](int r, int) {
      float* row = x_.data() + static_cast<std::size_t>(r) * ld_;
      for (int c = 0; c < frames_; ++c) row[c] *= scale;
    });
  }
}

// Leaves in mean_ and rstd_ the mean and reciprocal standard deviation of each frame, taken over
// the rows of x. The next call overwrites both, so a result must be used before another norm
// starts.
void Encoder::layer_norm_stats(const float* x, std::size_t ld, int rows) {
  mean_.reserve_at_least(ld);
  rstd_.reserve_at_least(ld);
  // Per block of rows, sums over its rows for every column, merged in block order: the blocks
  // of the products that wrote x, so each worker mostly reads the rows it has just written, where
  // blocks of columns would read a line from every row, most of them from other cores' caches.
  // Two passes, the sums of the values and then of the centred squares.
  const int blocks = (rows + kRowsPerTask - 1) / kRowsPerTask;
  const int cols = frames_;
  // Each block sums into a row of its own, so workers need no locking.
  norm_sums_.reserve_at_least(static_cast<std::size_t>(blocks) * ld);
  auto block_sums = [&](const float* mean) {
    engine_.pool().run(blocks, [&](int block, int) {
      float* sum = norm_sums_.data() + static_cast<std::size_t>(block) * ld;
      std::fill(sum, sum + cols, 0.0f);
      widest<add_rows>(x, ld, block * kRowsPerTask, std::min(rows, (block + 1) * kRowsPerTask),
                       cols, mean, sum);
    });
  };
  // Floating-point sums depend on their order; adding the blocks in a fixed order keeps the result
  // independent of which worker finished first.
  auto merged = [&](float* into) {
    std::copy(norm_sums_.data(), norm_sums_.data() + cols, into);
    for (int block = 1; block < blocks; ++block) {
      const float* sum = norm_sums_.data() + static_cast<std::size_t>(block) * ld;
      for (int c = 0; c < cols; ++c) into[c] += sum[c];
    }
  };
  float* mean = mean_.data();
  float* rstd = rstd_.data();
  block_sums(nullptr);
  merged(mean);
  for (int c = 0; c < cols; ++c) mean[c] /= static_cast<float>(rows);
  // The centred squares need the finished mean, so this pass cannot be joined with the first.
  block_sums(mean);
  merged(rstd);
  for (int c = 0; c < cols; ++c) {
    // The variance divides by the row count, not by one less: the values 1 and 3 have mean 2,
    // squares summing to 2, variance 1 and a reciprocal deviation of about 1.
    rstd[c] = 1.0f / std::sqrt(rstd[c] / static_cast<float>(rows) + kNormEps);
  }
}

// Describes the normalised x without writing it, so x_ keeps the values the residual is added to.
// The source points into mean_ and rstd_: it must be packed before layer_norm_stats runs again.
PackSource Encoder::normalised(const float* x, std::size_t ld, int rows, const LayerNorm& norm) {
  layer_norm_stats(x, ld, rows);
  return PackSource{
      x, ld, rows, frames_, mean_.data(), rstd_.data(), norm.gamma.data(), norm.beta.data()};
}

// Adds half of out(SiLU(in(norm(x)))) to x_, the half-step residual of a Conformer feed-forward.
// hidden_ carries the wider activations between the two products.
void Encoder::feed_forward(const Linear& in, const Linear& out, const LayerNorm& norm) {
  const int ff = in.weight.rows;
  const PackedOperand x =
      engine_.pack_for(in.weight, normalised(x_.data(), ld_, config_.d_model, norm), packed_);
  hidden_.reserve_at_least(static_cast<std::size_t>(ff) * ld_);
  engine_.multiply(in.weight, x,
                   ProductOutput{hidden_.data(), ld_, in.bias.empty() ? nullptr : in.bias.data(),
                                 Activation::silu, 0.0f});
  // Packing into packed_ again replaces the operand x, which the product above has already
  // consumed.
  const PackedOperand h =
      engine_.pack_for(out.weight, PackSource{hidden_.data(), ld_, ff, frames_}, packed_);
  engine_.multiply(out.weight, h,
                   ProductOutput{x_.data(), ld_, out.bias.empty() ? nullptr : out.bias.data(),
                                 Activation::none, 0.5f});
}

void Encoder::compute_positions(int frames) {
  const int d = config_.d_model;
  // The table only grows here. Its column count is also its row stride, so a longer input rebuilds
  // it whole instead of extending it.
  if (frames > cached_positions_) {
    // Sinusoids for relative positions frames-1 ... -(frames-1); longer inputs reuse a slice.
    const int columns = 2 * frames - 1;
    positions_ = AlignedBuffer<float>(static_cast<std::size_t>(d) * columns);
    for (int i = 0; i < d / 2; ++i) {
      const double rate = std::exp(-(2.0 * i) * std::log(10000.0) / d);
      for (int c = 0; c < columns; ++c) {
        // Column c stands for position frames - 1 - c: three frames give five columns for 2, 1, 0,
        // -1 and -2. Sines fill the even rows and cosines the odd ones, which covers every row
        // when d_model is even.
        const double angle = static_cast<double>(frames - 1 - c) * rate;
        positions_[static_cast<std::size_t>(2 * i) * columns + c] =
            static_cast<float>(std::sin(angle));
        positions_[static_cast<std::size_t>(2 * i + 1) * columns + c] =
            static_cast<float>(std::cos(angle));
      }
    }
    cached_positions_ = frames;
  }
}

// Returns the projected positions of one layer as bfloat16 rows of head_dim values, starting at
// the first row head 0 needs. The projection is made on a layer's first use and kept, so later
// inputs that are no longer cost no product.
const std::uint16_t* Encoder::relative_positions(int layer_index, int frames) {
  const int d = config_.d_model;
  const int H = config_.n_heads;
  const int dh = config_.head_dim();
  if (frames > cached_positions_) {
    compute_positions(frames);
    // A longer table moves the zero position and changes the size of each head's block, so the
    // projections of all layers are stale, not just this one's.
    rel_valid_.assign(rel_valid_.size(), false);
  }
  auto& cache = rel_cache_[static_cast<std::size_t>(layer_index)];
  const int P = 2 * cached_positions_ - 1;
  if (!rel_valid_[static_cast<std::size_t>(layer_index)]) {
    // linear_pos of the sinusoids for the longest input so far; a shorter input's positions are
    // a run of rows in the middle of each head's block.
    const std::size_t ldp = round_up(static_cast<std::size_t>(P), kPanelWidth);
    pos_proj_.reserve_at_least(static_cast<std::size_t>(d) * ldp);
    const MatrixRef& pos = layers_[static_cast<std::size_t>(layer_index)].pos.weight;
    const PackedOperand pe = engine_.pack_for(
        pos, PackSource{positions_.data(), static_cast<std::size_t>(P), d, P}, packed_);
    engine_.multiply(pos, pe,
                     ProductOutput{pos_proj_.data(), ldp, nullptr, Activation::none, 0.0f});
    cache = AlignedBuffer<std::uint16_t>(static_cast<std::size_t>(d) * P);
    // Each head's block of dh rows by P positions is turned into P rows of dh, so that a row can
    // be multiplied with a query.
    engine_.pool().run(H, [&](int h, int) {
      transpose_to_bfloat16(pos_proj_.data() + static_cast<std::size_t>(h) * dh * ldp, ldp, dh, P,
                            cache.data() + static_cast<std::size_t>(h) * P * dh);
    });
    rel_valid_[static_cast<std::size_t>(layer_index)] = true;
  }
  // Skips the positions beyond this input's range. With a table for 5 frames, rows run from 4 to
  // -4; for 3 frames the pointer moves 2 rows on, and the next 5 rows are 2 to -2. Heads remain 2
  // * cached_positions_ - 1 rows apart, not 2 * frames - 1.
  return cache.data() + static_cast<std::size_t>(cached_positions_ - frames) * dh;
}

// Adds relative-position self-attention to x_. For query q and key k the score is (q + u) . k + (q
// + v) . r, with r the projected position of their distance and u and v learnt per head. Scores
// are kept with keys as rows and queries as columns, the shape the products write and read.
void Encoder::attention(const ConformerLayerWeights& w, int layer_index) {
  const int d = config_.d_model;
  const int H = config_.n_heads;
  const int dh = config_.head_dim();
  const int T = frames_;
  const std::size_t ld = ld_;
  const std::size_t d_ld = static_cast<std::size_t>(d) * ld;
  q_.reserve_at_least(d_ld);
  k_.reserve_at_least(d_ld);
  v_.reserve_at_least(d_ld);
  attended_.reserve_at_least(d_ld);
  const PackSource normed = normalised(x_.data(), ld, d, w.norm_att);
  PackedOperand x = engine_.pack_for(w.q.weight, normed, packed_);
  for (const auto& [l, out] : {std::pair{&w.q, &q_}, {&w.k, &k_}, {&w.v, &v_}}) {
    // One packing serves the three unless their weights differ in kind.
    if (engine_.integer(l->weight) != x.integer()) x = engine_.pack_for(l->weight, normed, packed_);
    engine_.multiply(l->weight, x,
                     ProductOutput{out->data(), ld, l->bias.empty() ? nullptr : l->bias.data(),
                                   Activation::none, 0.0f});
  }

  const int P = 2 * T - 1;
  // May pack into the shared packed_ and so has to come after the three products above. It also
  // has to run before the parallel part, which only reads its table.
  const std::uint16_t* rel_rows = relative_positions(layer_index, T);
  const std::size_t rel_head = static_cast<std::size_t>(2 * cached_positions_ - 1) * dh;

  const float scale = 1.0f / std::sqrt(static_cast<float>(dh));
  // One task a head and a block of its queries: a query's scores, softmax and weighted values
  // need nothing of the other queries', and the heads alone (8 in the full model) leave the
  // processors of a larger machine idle through every layer's attention. A block keeps at least
  // three panels, the most a tile takes at once: narrower ones cost more than they balance.
  const int panels = (T + kPanelWidth - 1) / kPanelWidth;
  // Aims at about two tasks per worker over all heads. With 16 workers, 8 heads and 25 panels, 4
  // blocks are asked for, below the limit of 25 / 3 = 8, and each takes 7 panels, the last one 4.
  const int blocks =
      std::clamp((2 * engine_.pool().size() + H - 1) / H, 1, std::max(1, panels / 3));
  const int block_cols = (panels + blocks - 1) / blocks * kPanelWidth;
  // Counted again because rounding a block up to whole panels can leave fewer than asked for: 16
  // panels in 5 blocks give 4 panels each, so 4 blocks.
  const int query_blocks = (T + block_cols - 1) / block_cols;
  engine_.pool().run(H * query_blocks, [&](int task, int worker) {
    // Tasks are numbered head by head: with 4 query blocks, task 9 is head 2, block 1.
    const int h = task / query_blocks;
    const int i0 = task % query_blocks * block_cols;
    const int n = std::min(T, i0 + block_cols) - i0;
    HeadScratch& s = head_scratch_[static_cast<std::size_t>(worker)];
    const std::size_t head_row = static_cast<std::size_t>(h) * dh;
    s.keys.reserve_at_least(static_cast<std::size_t>(T) * dh);
    // A block has some of the queries but scores them against the keys of all T frames, so each
    // task of a head needs the head's full set in its worker's scratch.
    transpose_to_bfloat16(k_.data() + head_row * ld, ld, dh, T, s.keys.data());
    // A view that owns nothing: the rows behind it must stay in place until the product has run.
    const auto bf16_rows = [&](const std::uint16_t* data, int rows) {
      MatrixRef m;
      m.kind = MatrixRef::Kind::bf16;
      m.rows = rows;
      m.cols = dh;
      m.data = reinterpret_cast<const std::uint8_t*>(data);
      m.row_bytes = static_cast<std::size_t>(dh) * 2;
      return m;
    };
    s.scores.reserve_at_least(static_cast<std::size_t>(T) * ld);
    s.rel_scores.reserve_at_least(static_cast<std::size_t>(P) * ld);
    const float* queries = q_.data() + head_row * ld + i0;
    // Passing the head's bias as the offset, with no mean or scales, adds u while the queries are
    // packed; q_ stays unchanged for the second packing, which adds v.
    PackSource qu{queries, ld, dh, n, nullptr, nullptr, nullptr, w.pos_bias_u.data() + head_row};
    PackedOperand packed = engine_.pack_serial(qu, s.packed);
    engine_.multiply_serial(bf16_rows(s.keys.data(), T), packed,
                            ProductOutput{s.scores.data(), ld, nullptr, Activation::none, 0.0f},
                            worker);
    PackSource qv{queries, ld, dh, n, nullptr, nullptr, nullptr, w.pos_bias_v.data() + head_row};
    packed = engine_.pack_serial(qv, s.packed);
    engine_.multiply_serial(bf16_rows(rel_rows + h * rel_head, P), packed,
                            ProductOutput{s.rel_scores.data(), ld, nullptr, Activation::none, 0.0f},
                            worker);
    // scores[j][c] (key j, query i0 + c) plus the relative term for position i0 + c - j, then a
    // softmax over the keys of each query.
    float* scores = s.scores.data();
    const float* rel = s.rel_scores.data();
    for (int j = 0; j < T; ++j) {
      float* row = scores + static_cast<std::size_t>(j) * ld;
      for (int c = 0; c < n; ++c) {
        // Row r of the table holds position T - 1 - r, so position i0 + c - j is at row T - 1 -
        // (i0 + c) + j. With T = 3, query 2 and key 0 read row 0 (position 2), query 0 and key 2
        // read row 4 (position -2).
        row[c] = (row[c] + rel[static_cast<std::size_t>(T - 1 - (i0 + c) + j) * ld + c]) * scale;
      }
    }
    // Holds one peak and one total for each of the n queries; n is at most T, so 2T values are
    // enough.
    s.column.reserve_at_least(2 * static_cast<std::size_t>(T));
    float* peak = s.column.data();
    float* total = peak + n;
    std::fill(peak, peak + n, -INFINITY);
    std::fill(total, total + n, 0.0f);
    for (int j = 0; j < T; ++j) {
      const float* row = scores + static_cast<std::size_t>(j) * ld;
      for (int c = 0; c < n; ++c) peak[c] = std::max(peak[c], row[c]);
    }
    // With the peak subtracted, the largest exponent of a query is 0: the exponentials cannot
    // overflow and the total is about 1 or more. Scores 1000 and 999 become 0 and -1, then 1 and
    // 0.368, and after division 0.731 and 0.269.
    for (int j = 0; j < T; ++j) {
      float* row = scores + static_cast<std::size_t>(j) * ld;
      for (int c = 0; c < n; ++c) row[c] -= peak[c];
      engine_.kernels().exp_inplace(row, static_cast<std::size_t>(n));
      for (int c = 0; c < n; ++c) total[c] += row[c];
    }
    for (int c = 0; c < n; ++c) total[c] = 1.0f / total[c];
    for (int j = 0; j < T; ++j) {
      float* row = scores + static_cast<std::size_t>(j) * ld;
      for (int c = 0; c < n; ++c) row[c] *= total[c];
    }
    // The weights (keys by queries) are the right-hand operand, so values of dh x T times T x n
    // give the dh x n block of the output directly.
    packed = engine_.pack_serial(PackSource{scores, ld, T, n}, s.packed);
    MatrixRef values;
    values.kind = MatrixRef::Kind::f32;
    values.rows = dh;
    values.cols = T;
    values.data = reinterpret_cast<const std::uint8_t*>(v_.data() + head_row * ld);
    values.row_bytes = ld * sizeof(float);
    // Writes the head's rows from column i0 on, an area no other task touches, so attended_ is
    // complete once the pool's run ends.
    engine_.multiply_serial(
        values, packed,
        ProductOutput{attended_.data() + head_row * ld + i0, ld, nullptr, Activation::none, 0.0f},
        worker);
  });
  const PackedOperand o =
      engine_.pack_for(w.out.weight, PackSource{attended_.data(), ld, d, T}, packed_);
  engine_.multiply(w.out.weight, o,
                   ProductOutput{x_.data(), ld, w.out.bias.empty() ? nullptr : w.out.bias.data(),
                                 Activation::none, 1.0f});
}

// Adds the convolution module to x_: a product widens the normalised input to values and gates,
// each channel is gated, convolved over time and passed through SiLU into hidden_, and a second
// product mixes the channels.
void Encoder::convolution(const ConformerLayerWeights& w) {
  const int d = config_.d_model;
  const int T = frames_;
  const std::size_t ld = ld_;
  const int kernel = config_.conv_kernel_size;
  const int pad = (kernel - 1) / 2;
  gated_.reserve_at_least(static_cast<std::size_t>(2 * d) * ld);
  hidden_.reserve_at_least(static_cast<std::size_t>(d) * ld);
  const PackedOperand x =
      engine_.pack_for(w.pointwise1.weight, normalised(x_.data(), ld, d, w.norm_conv), packed_);
  engine_.multiply(w.pointwise1.weight, x,
                   ProductOutput{gated_.data(), ld,
                                 w.pointwise1.bias.empty() ? nullptr : w.pointwise1.bias.data(),
                                 Activation::none, 0.0f});
  constexpr int kChannelsPerTask = 16;
  engine_.pool().run((d + kChannelsPerTask - 1) / kChannelsPerTask, [&](int task, int worker) {
    auto& scratch = channel_scratch_[static_cast<std::size_t>(worker)];
    // T + 2 * pad values for the padded channel, then T for the exponentials: 100 frames and 9
    // taps need 108 + 100 = 208.
    scratch.reserve_at_least(static_cast<std::size_t>(2 * T + 2 * pad));
    float* glu = scratch.data();
    float* e = glu + T + 2 * pad;
    const int end = std::min(d, (task + 1) * kChannelsPerTask);
    for (int c = task * kChannelsPerTask; c < end; ++c) {
      widest<gated_depthwise_silu>(
          gated_.data() + static_cast<std::size_t>(c) * ld,
          gated_.data() + static_cast<std::size_t>(c + d) * ld, T,
          w.depthwise.data() + static_cast<std::size_t>(c) * kernel, kernel, w.depthwise_bias[c],
          hidden_.data() + static_cast<std::size_t>(c) * ld, glu, e, engine_.kernels().exp_inplace);
    }
  });
  const PackedOperand g =
      engine_.pack_for(w.pointwise2.weight, PackSource{hidden_.data(), ld, d, T}, packed_);
  engine_.multiply(
      w.pointwise2.weight, g,
      ProductOutput{x_.data(), ld, w.pointwise2.bias.empty() ? nullptr : w.pointwise2.bias.data(),
                    Activation::none, 1.0f});
}

// The steps are sequential, each reading the x_ the one before left, with the two feed-forwards
// around attention and convolution. The closing norm replaces x_ and has no residual.
void Encoder::layer(int index) {
  const ConformerLayerWeights& w = layers_[static_cast<std::size_t>(index)];
  const int d = config_.d_model;
  feed_forward(w.ff1_in, w.ff1_out, w.norm_ff1);
  attention(w, index);
  convolution(w);
  feed_forward(w.ff2_in, w.ff2_out, w.norm_ff2);
  layer_norm_stats(x_.data(), ld_, d);
  // Written out here because no product follows in this layer to apply the norm while packing. The
  // statistics are complete before the run starts, so the workers only read them while changing
  // their own rows.
  engine_.pool().run((d + kRowsPerTask - 1) / kRowsPerTask, [&](int task, int) {
    for (int r = task * kRowsPerTask; r < std::min(d, (task + 1) * kRowsPerTask); ++r) {
      float* row = x_.data() + static_cast<std::size_t>(r) * ld_;
      const float gamma = w.norm_out.gamma[r], beta = w.norm_out.beta[r];
      for (int c = 0; c < frames_; ++c) row[c] = (row[c] - mean_[c]) * rstd_[c] * gamma + beta;
    }
  });
}

// A negative `layers` runs the whole stack, 0 returns the subsampled input, and a number above the
// loaded count is cut to it. The returned matrix points into x_, so it is valid until the next
// encode or release_scratch.
FeatureMatrix Encoder::encode(const FeatureMatrix& features, int layers) {
  subsample(features);
  const int count = layers < 0 ? static_cast<int>(layers_.size())
                               : std::min(layers, static_cast<int>(layers_.size()));
  for (int i = 0; i < count; ++i) layer(i);
  return FeatureMatrix{x_.data(), ld_, config_.d_model, frames_};
}

}  // namespace corvane::ultra_runtime

namespace corvane::ultra_runtime {

// Counts the matrices only; the float vectors of convolutions, norms and biases are left out.
std::size_t Encoder::weight_bytes() const {
  std::size_t bytes = subsampling_.out.weight.stored_bytes();
  for (const auto& stage : subsampling_.stages) bytes += stage.pointwise.weight.stored_bytes();
  for (const auto& l : layers_) {
    for (const Linear* linear : {&l.ff1_in, &l.ff1_out, &l.ff2_in, &l.ff2_out, &l.q, &l.k, &l.v,
                                 &l.out, &l.pos, &l.pointwise1, &l.pointwise2}) {
      bytes += linear->weight.stored_bytes();
    }
  }
  return bytes;
}

// Floats and 16-bit values are counted apart because they differ in size. The cached position
// tables are included, as release_scratch frees them too.
std::size_t Encoder::scratch_bytes() const {
  std::size_t floats = x_.size() + hidden_.size() + q_.size() + k_.size() + v_.size() +
                       attended_.size() + gated_.size() + pos_proj_.size() + mean_.size() +
                       norm_sums_.size() + rstd_.size() + maps_[0].size() + maps_[1].size() +
                       split_features_.size() + positions_.size();
  std::size_t halves = packed_.size();
  for (const auto& b : channel_scratch_) floats += b.size();
  for (const auto& b : map_scratch_) floats += b.size();
  for (const auto& h : head_scratch_) {
    floats += h.scores.size() + h.rel_scores.size() + h.column.size();
    halves += h.keys.size() + h.packed.size();
  }
  for (const auto& c : rel_cache_) halves += c.size();
  return floats * sizeof(float) + halves * sizeof(std::uint16_t);
}

// Keeps the weights, so the next encode works and pays again for allocation and the position
// tables. A matrix returned by an earlier encode is no longer valid after this.
void Encoder::release_scratch() {
  for (auto* b : {&x_, &hidden_, &q_, &k_, &v_, &attended_, &gated_, &pos_proj_, &mean_, &rstd_,
                  &norm_sums_, &maps_[0], &maps_[1], &split_features_, &positions_}) {
    *b = AlignedBuffer<float>();
  }
  packed_ = AlignedBuffer<std::uint16_t>();
  for (auto& b : channel_scratch_) b = AlignedBuffer<float>();
  for (auto& b : map_scratch_) b = AlignedBuffer<float>();
  for (auto& h : head_scratch_) h = HeadScratch();
  for (auto& c : rel_cache_) c = AlignedBuffer<std::uint16_t>();
  // The flags and the count must be reset along with the buffers: otherwise relative_positions
  // would take the emptied tables for filled ones. With the count at 0, the next input rebuilds
  // them.
  rel_valid_.assign(rel_valid_.size(), false);
  cached_positions_ = 0;
}

}  // namespace corvane::ultra_runtime
