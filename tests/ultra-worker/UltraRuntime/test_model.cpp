/*
 * Writes a complete synthetic speech model to a directory and makes the audio to feed it. The
 * weight functions add named tensors to a Builder, which keeps a fill function for each and runs
 * it when the safetensors file is written. Random values depend on the tensor's name, so they stay
 * the same whatever the order of the calls. The tiny model is wired by hand so that tone r of
 * tone_sequence() yields token r, while the full one is random with a tuned blank score. One Shape
 * feeds the tensors, the configuration and the vocabulary files, and these must agree.
 */
#include "test_model.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <numbers>

#include "UltraRuntime/Bfloat16.hpp"
#include "base/json_writer.hpp"

namespace corvane::test_model {
namespace {

using ultra_runtime::float_to_bfloat16;

// --- Deterministic random numbers, one independent stream per tensor name. ---

class Rng {
 public:
  // Folds each byte of the name into the seed by XOR and multiplication, so equal names give equal
  // streams. A salt changes the starting value and so gives a second stream for the same name.
  explicit Rng(std::string_view name, std::uint64_t salt = 0) {
    std::uint64_t h = 1469598103934665603ull ^ salt;
    for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
    state_ = h;
  }
  // The splitmix64 step: the state advances by a fixed odd constant, and shifts and
  // multiplications scramble a copy of it. Any seed works, zero included.
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  // Keeps the top 24 bits and divides by 2^24. A float holds each such value exactly, so the
  // result is at least 0 and strictly below 1.
  float uniform() { return static_cast<float>(next() >> 40) * (1.0f / 16777216.0f); }
  // Box-Muller: two uniform draws make one normal value. The floor of 1e-7 keeps log() away from
  // zero and bounds the result to about 5.68 either way, since sqrt(-2 * ln 1e-7) is 5.68.
  float normal() {
    const float u1 = std::max(uniform(), 1e-7f), u2 = uniform();
    return std::sqrt(-2.0f * std::log(u1)) * std::cos(2.0f * std::numbers::pi_v<float> * u2);
  }

 private:
  std::uint64_t state_;
};

// Makes all values at once, for weights that are edited by hand before they go to the Builder.
// Builder::plain_random() draws the same numbers from the same name, but only at writing time.
std::vector<float> random_values(std::string_view name, std::size_t count, float mean,
                                 float stddev) {
  Rng rng(name);
  std::vector<float> v(count);
  for (auto& x : v) x = mean + stddev * rng.normal();
  return v;
}

// --- Tensors and the safetensors file. ---

struct Tensor {
  std::string name;
  // "BF16" or "U32"; element_size() derives the width used for sorting from this text.
  std::string dtype;
  std::vector<std::int64_t> shape;
  // The exact size in the file. The header's offsets are computed from it, and fill gets a buffer
  // of just this many bytes.
  std::size_t bytes;
  // Runs in Builder::write(), long after the call that added the tensor, so it must own or copy
  // whatever it uses.
  std::function<void(std::uint8_t*)> fill;
};

// Copies through memcpy because the output is a plain byte buffer, with no promise of alignment
// for 16-bit values.
void put_bf16(std::uint8_t* out, float v) {
  const std::uint16_t b = float_to_bfloat16(v);
  std::memcpy(out, &b, 2);
}

// Collects tensors in the order they are added and lays them out in one file in write(). The
// quantised forms expand into three tensors each, and their last dimension must be a multiple of
// kGroup.
class Builder {
 public:
  // A plain bfloat16 tensor with these values.
  void plain(const std::string& name, std::vector<std::int64_t> shape, std::vector<float> values) {
    // Taken before the call because the capture below moves the values away, and the order in
    // which arguments are evaluated is not fixed.
    const std::size_t count = values.size();
    add(name, "BF16", std::move(shape), 2 * count, [values = std::move(values)](std::uint8_t* out) {
      for (std::size_t i = 0; i < values.size(); ++i) put_bf16(out + 2 * i, values[i]);
    });
  }

  // A plain bfloat16 tensor of normal random values, made only when written.
  void plain_random(const std::string& name, std::vector<std::int64_t> shape, float mean,
                    float stddev) {
    // The size comes from the shape, and must be worked out before the shape is moved into add().
    std::size_t count = 1;
    for (auto d : shape) count *= static_cast<std::size_t>(d);
    add(name, "BF16", std::move(shape), 2 * count, [name, count, mean, stddev](std::uint8_t* out) {
      // The generator is created inside the function, so filling the same tensor again gives the
      // same bytes.
      Rng rng(name);
      for (std::size_t i = 0; i < count; ++i) put_bf16(out + 2 * i, mean + stddev * rng.normal());
    });
  }

  // A quantised matrix (rows x cols, `shape` its plain shape): NAME.weight, .scales, .biases.
  void quantized(const std::string& name, std::vector<std::int64_t> shape,
                 const std::vector<float>& values) {
    // The matrix is stored row by row, so the last dimension is the row length. A length that is
    // not a multiple of kGroup would leave columns without a scale or bias.
    const int cols = static_cast<int>(shape.back());
    const std::size_t rows = values.size() / cols;
    const int groups = cols / kGroup;
    std::vector<std::uint8_t> q(values.size());
    std::vector<float> scales(rows * groups), biases(rows * groups);
    for (std::size_t r = 0; r < rows; ++r) {
      for (int g = 0; g < groups; ++g) {
        const float* w = values.data() + r * cols + g * kGroup;
        const auto [lo, hi] = std::minmax_element(w, w + kGroup);
        // Scale and bias are rounded to bfloat16 before the levels are worked out, so the levels
        // fit the numbers that the file will hold. A weight reads back as scale * level + bias.
        // With values from 0 to 255/256 the scale is 1/256 and a weight of 0.5 gets level 128.
        const float scale = ultra_runtime::round_to_bfloat16((*hi - *lo) / 255.0f);
        const float bias = ultra_runtime::round_to_bfloat16(*lo);
        scales[r * groups + g] = scale;
        biases[r * groups + g] = bias;
        for (int i = 0; i < kGroup; ++i) {
          // A group of equal values has scale 0, which would divide by zero; level 0 lets the bias
          // carry the value alone. The clamp below matters when rounding made the scale or bias a
          // little too small and the top level would pass 255.
          const float level = scale > 0.0f ? std::round((w[i] - bias) / scale) : 0.0f;
          q[r * cols + g * kGroup + i] = static_cast<std::uint8_t>(std::clamp(level, 0.0f, 255.0f));
        }
      }
    }
    add_quantized(
        name, std::move(shape),
        [q = std::move(q)](std::uint8_t* out) { std::memcpy(out, q.data(), q.size()); },
        [scales = std::move(scales)](std::uint8_t* out) {
          for (std::size_t i = 0; i < scales.size(); ++i) put_bf16(out + 2 * i, scales[i]);
        },
        [biases = std::move(biases)](std::uint8_t* out) {
          for (std::size_t i = 0; i < biases.size(); ++i) put_bf16(out + 2 * i, biases[i]);
        });
  }

  // A quantised matrix of random levels whose weights have mean 0 and the given deviation.
  void quantized_random(const std::string& name, std::vector<std::int64_t> shape, float stddev) {
    std::size_t count = 1;
    for (auto d : shape) count *= static_cast<std::size_t>(d);
    const std::size_t groups = count / kGroup;
    // Uniform levels 0..255 have deviation 73.9; centre them with the bias.
    const float scale = stddev / 73.9f;
    add_quantized(
        name, std::move(shape),
        [name, count](std::uint8_t* out) {
          Rng rng(name + ".q");
          // One draw supplies eight levels at a time; the minimum keeps the last copy inside the
          // buffer when count is not a multiple of 8.
          for (std::size_t i = 0; i < count; i += 8) {
            const std::uint64_t r = rng.next();
            std::memcpy(out + i, &r, std::min<std::size_t>(8, count - i));
          }
        },
        [name, groups, scale](std::uint8_t* out) {
          Rng rng(name + ".s");
          for (std::size_t i = 0; i < groups; ++i) {
            put_bf16(out + 2 * i, scale * (0.8f + 0.4f * rng.uniform()));
          }
        },
        [name, groups, scale](std::uint8_t* out) {
          // Must use the same stream name and formula as the scales above. Each bias then repeats
          // the factor of its group's scale and equals -127.5 times that scale, which centres
          // levels 0 to 255 on zero. With another stream the groups would have means away from
          // zero.
          Rng rng(name + ".s");
          for (std::size_t i = 0; i < groups; ++i) {
            put_bf16(out + 2 * i, -127.5f * scale * (0.8f + 0.4f * rng.uniform()));
          }
        });
  }

  // Writes the header, then the data in the same order, then the index that maps every tensor to
  // the single file. Fill functions run one at a time, so values made on demand never sit in
  // memory together.
  expected<void, std::string> write(const std::filesystem::path& dir) const {
    // Four-byte tensors first, then two-byte ones: every tensor starts aligned to its element
    // size, and the data has no holes.
    std::vector<const Tensor*> order;
    // The pointers stay valid because this const method does not change tensors_.
    for (const auto& t : tensors_) order.push_back(&t);
    // A stable sort keeps tensors of equal width in the order they were added, so the file's
    // layout is reproducible.
    std::stable_sort(order.begin(), order.end(), [](const Tensor* a, const Tensor* b) {
      return element_size(a->dtype) > element_size(b->dtype);
    });
    json::Writer header;
    header.begin_object();
    header.key("__metadata__");
    header.begin_object();
    header.field("format", "mlx");
    header.end_object();
    // Counts from the start of the data section. Each tensor begins where the previous one ended,
    // and after the loop the value is the size of all data, used again for total_size.
    std::uint64_t offset = 0;
    for (const Tensor* t : order) {
      header.key(t->name);
      header.begin_object();
      header.field("dtype", t->dtype);
      header.field("shape", t->shape);
      header.field("data_offsets", std::vector<std::uint64_t>{offset, offset + t->bytes});
      header.end_object();
      offset += t->bytes;
    }
    header.end_object();
    // Trailing spaces bring the header to a multiple of 8, so the data starts aligned: a text of
    // 21 bytes grows to 24, and with the length field the data begins at byte 32.
    std::string text = header.take();
    while ((text.size() + 8) % 8 != 0) text += ' ';

    std::ofstream out(dir / "model.safetensors", std::ios::binary | std::ios::trunc);
    if (!out) return unexpected("cannot create " + (dir / "model.safetensors").string());
    std::uint8_t length[8];
    // Little-endian, and taken after the padding, since the reader finds the data from this
    // length.
    for (int i = 0; i < 8; ++i) length[i] = static_cast<std::uint8_t>(text.size() >> (8 * i));
    out.write(reinterpret_cast<const char*>(length), 8);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    std::vector<std::uint8_t> buffer;
    for (const Tensor* t : order) {
      // The buffer is reused and grows to the largest tensor. Assigning zeros also wipes the bytes
      // of the tensor before.
      buffer.assign(t->bytes, 0);
      t->fill(buffer.data());
      out.write(reinterpret_cast<const char*>(buffer.data()),
                static_cast<std::streamsize>(t->bytes));
    }
    // Closing flushes what is still buffered, so a full disk shows up in the check below and not
    // unseen in the destructor.
    out.close();
    if (!out) return unexpected("cannot write " + (dir / "model.safetensors").string());

    json::Writer index;
    index.begin_object();
    index.key("metadata");
    index.begin_object();
    index.field("total_size", offset);
    index.end_object();
    index.key("weight_map");
    index.begin_object();
    for (const Tensor* t : order) index.field(t->name, "model.safetensors");
    index.end_object();
    index.end_object();
    return write_text(dir / "model.safetensors.index.json", index.text());
  }

  // Also used for binary content, hence the binary mode. There is no check after opening because a
  // failed open leaves the stream in a failed state, which the single check after close() reports.
  static expected<void, std::string> write_text(const std::filesystem::path& path,
                                                std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) return unexpected("cannot write " + path.string());
    return {};
  }

 private:
  // Weights that share one scale and bias. config_json() states the same 64 as group_size, so the
  // two must change together.
  static constexpr int kGroup = 64;

  static int element_size(const std::string& dtype) { return dtype == "BF16" ? 2 : 4; }

  void add(std::string name, std::string dtype, std::vector<std::int64_t> shape, std::size_t bytes,
           std::function<void(std::uint8_t*)> fill) {
    tensors_.push_back(
        Tensor{std::move(name), std::move(dtype), std::move(shape), bytes, std::move(fill)});
  }

  // Stores four 8-bit levels in each U32 and one scale and bias for each 64 columns. A 64 x 128
  // matrix becomes weights of shape 64 x 32 in 8192 bytes, and scales and biases of shape 64 x 2
  // in 256 bytes each.
  void add_quantized(const std::string& name, std::vector<std::int64_t> shape,
                     std::function<void(std::uint8_t*)> levels,
                     std::function<void(std::uint8_t*)> scales,
                     std::function<void(std::uint8_t*)> biases) {
    std::size_t count = 1;
    for (auto d : shape) count *= static_cast<std::size_t>(d);
    auto packed = shape;
    packed.back() /= 4;
    auto grouped = shape;
    grouped.back() /= kGroup;
    add(name + ".weight", "U32", packed, count, std::move(levels));
    add(name + ".scales", "BF16", grouped, 2 * (count / kGroup), std::move(scales));
    add(name + ".biases", "BF16", grouped, 2 * (count / kGroup), std::move(biases));
  }

  std::vector<Tensor> tensors_;
};

// --- The two model shapes. ---

struct Shape {
  // write_test_model() fills this struct by position, so a change in field order must be made
  // there as well. d_model has to divide by heads, and features by 8.
  int features, layers, d_model, heads, ff_factor, conv_channels, kernel;
  int pred_hidden, lstm_layers, joint_hidden;
  std::vector<std::string> vocabulary;
};

// The joint network's last outputs, one for each entry, follow the pieces and the blank in this
// order.
const std::vector<int> kDurations = {0, 1, 2, 3, 4};
// The blank score of the full model, against random piece scores of deviation about 0.8: about
// four pieces per second of input, as in speech.
constexpr float kFullBlankBias = 1.0f;

std::string layer(int i, std::string_view module) {
  return "encoder.layers." + std::to_string(i) + "." + std::string(module);
}

// The tiny model's structure (see the header): feature rows 1..7 of the encoder carry the tone
// detectors of regions 1..7, rows 8..23 a fixed carrier that steadies the layer norms, rows
// 24..63 are free for the random parts of every block.
constexpr int kRegions = 8;
constexpr const char* kWordStart = "\xE2\x96\x81";  // U+2581
// Rows below this bound are kept clear of what the blocks add; the random parts write only to the
// rows from here on.
constexpr int kCarrierEnd = 24;
// Indexed by region. Entry 0 is 0 Hz, whose sine is zero throughout, so region 0 sounds as noise
// alone.
const float kToneHz[kRegions] = {0.0f, 420.0f, 790.0f, 1180.0f, 1730.0f, 2540.0f, 3720.0f, 5460.0f};

// Eight fixed pieces and the letters a to p make 24. The position of a piece is its token id, and
// tokens 1 to 7 answer to tone regions 1 to 7, so the order matters: tones 1, 2, 3, 4 spell "hello
// world".
std::vector<std::string> make_tiny_vocabulary() {
  const std::string w = kWordStart;
  std::vector<std::string> v = {"<unk>", w + "he",  "llo",   w + "wor",
                                "ld",    w + "the", w + "a", w + "in"};
  for (char c = 'a'; c <= 'p'; ++c) v.emplace_back(1, c);
  return v;
}

std::vector<std::string> make_full_vocabulary() {
  std::vector<std::string> v = {"<unk>"};
  // Each piece is its number in base 26, lowest digit first: 1 gives "b" and 26 gives "ab". The
  // last letter is never "a", so no two numbers share a spelling. Every third piece starts a word.
  for (int i = 1; v.size() < 8192; ++i) {
    std::string piece;
    for (int n = i; n > 0; n /= 26) piece += static_cast<char>('a' + n % 26);
    v.push_back(i % 3 == 0 ? std::string(kWordStart) + piece : piece);
  }
  return v;
}

// Clears rows first up to but not including last. The casts widen before multiplying, so a large
// matrix does not overflow int.
void zero_rows(std::vector<float>& w, int cols, int first, int last) {
  std::fill(w.begin() + static_cast<std::ptrdiff_t>(first) * cols,
            w.begin() + static_cast<std::ptrdiff_t>(last) * cols, 0.0f);
}

// Starts each tensor from random values and then overwrites the entries that form a path from tone
// to token: filter bank bin, encoder row, joint unit, output score. The remaining random entries
// still exercise the arithmetic, but are kept small or away from that path.
void tiny_weights(Builder& b, const Shape& s) {
  const int C = s.conv_channels, d = s.d_model, ff = d * s.ff_factor, k = s.kernel;
  // Frequency bins left after subsampling by 8: 64 features give 8, so the projection below reads
  // 16 * 8 = 128 inputs.
  const int fprime = s.features / 8;
  auto r = [](const std::string& name, std::size_t n, float mean, float sd) {
    return random_values(name, n, mean, sd);
  };
  // Subsampling: channel 0 averages over time at the centre frequency of each window (so coarse
  // bin r samples mel bin 8r) and the 1x1 convolutions pass it on.
  for (int conv : {0, 2, 5}) {
    const std::string name = "encoder.pre_encode.conv." + std::to_string(conv);
    auto w = r(name + ".weight", static_cast<std::size_t>(C) * 9, 0.0f, 0.3f);
    // The first nine values are channel 0's 3 x 3 window. Taps 1, 4 and 7 are its middle frequency
    // column, and a third each makes an average over three time steps.
    for (int tap = 0; tap < 9; ++tap) w[tap] = tap % 3 == 1 ? 1.0f / 3.0f : 0.0f;
    auto bias = r(name + ".bias", C, 0.0f, 0.1f);
    bias[0] = 0.0f;
    b.plain(name + ".weight", {C, 3, 3, 1}, w);
    b.plain(name + ".bias", {C}, bias);
  }
  for (int conv : {3, 6}) {
    const std::string name = "encoder.pre_encode.conv." + std::to_string(conv);
    auto w = r(name + ".weight", static_cast<std::size_t>(C) * C, 0.0f,
               1.0f / std::sqrt(static_cast<float>(C)));
    // Row 0 holds the weights of output channel 0. A single 1 there copies input channel 0 and
    // keeps the other, random channels out of it.
    std::fill(w.begin(), w.begin() + C, 0.0f);
    w[0] = 1.0f;
    auto bias = r(name + ".bias", C, 0.0f, 0.1f);
    bias[0] = 0.0f;
    b.plain(name + ".weight", {C, 1, 1, C}, w);
    b.plain(name + ".bias", {C}, bias);
  }
  {
    const int in = C * fprime;
    auto w = r("encoder.pre_encode.out.weight", static_cast<std::size_t>(d) * in, 0.0f,
               0.3f / std::sqrt(static_cast<float>(in)));
    auto bias = r("encoder.pre_encode.out.bias", d, 0.0f, 0.1f);
    for (int row = 0; row < kCarrierEnd; ++row) {
      // Shrinks the random inputs of the detector and carrier rows so that they only add a slight
      // disturbance.
      for (int c = 0; c < in; ++c) w[static_cast<std::size_t>(row) * in + c] *= 0.02f;
      // Rows 8 to 15 get +2.5 and rows 16 to 23 get -2.5. They cancel in the mean but add 16 *
      // 6.25 / 64, about 1.56, to the variance of the 64 rows, so a layer norm's divisor varies
      // less with the random rows.
      bias[row] = row < kRegions ? 0.0f : (row < 16 ? 2.5f : -2.5f);
    }
    for (int region = 1; region < kRegions; ++region)
      w[static_cast<std::size_t>(region) * in + region] = 1.0f;
    // The matrix is quantised only after the edits, so the detector weights of 1 are subject to
    // the same rounding as the rest.
    b.quantized("encoder.pre_encode.out", {d, in}, w);
    b.plain("encoder.pre_encode.out.bias", {d}, bias);
  }
  for (int i = 0; i < s.layers; ++i) {
    for (const char* norm :
         {"norm_feed_forward1", "norm_self_att", "norm_conv", "norm_feed_forward2", "norm_out"}) {
      auto gamma = r(layer(i, norm) + ".weight", d, 1.0f, 0.1f);
      auto beta = r(layer(i, norm) + ".bias", d, 0.0f, 0.05f);
      if (std::string_view(norm) == "norm_out") {
        // The last norm of each block gets gain 1 and offset 0 in these rows, so the detectors
        // leave every block without a random stretch or shift.
        std::fill(gamma.begin(), gamma.begin() + kCarrierEnd, 1.0f);
        std::fill(beta.begin(), beta.begin() + kCarrierEnd, 0.0f);
      }
      b.plain(layer(i, norm) + ".weight", {d}, gamma);
      b.plain(layer(i, norm) + ".bias", {d}, beta);
    }
    // A linear layer; `into_residual` ones leave the detector and carrier rows alone.
    auto linear = [&](const std::string& name, int out, int in, float gain, bool into_residual,
                      bool has_bias) {
      auto w = r(name + ".weight", static_cast<std::size_t>(out) * in, 0.0f,
                 gain / std::sqrt(static_cast<float>(in)));
      // A row holds the weights of one output, so zero rows add nothing there. They also survive
      // quantising exactly, because a group of zeros gets scale, bias and level 0.
      if (into_residual) zero_rows(w, in, 0, kCarrierEnd);
      b.quantized(name, {out, in}, w);
      if (has_bias) {
        auto bias = r(name + ".bias", out, 0.0f, 0.1f);
        if (into_residual) std::fill(bias.begin(), bias.begin() + kCarrierEnd, 0.0f);
        b.plain(name + ".bias", {out}, bias);
      }
    };
    for (const char* module : {"feed_forward1", "feed_forward2"}) {
      linear(layer(i, std::string(module) + ".linear1"), ff, d, 1.0f, false, true);
      linear(layer(i, std::string(module) + ".linear2"), d, ff, 1.0f, true, true);
    }
    for (const char* proj : {"linear_q", "linear_k", "linear_v"}) {
      linear(layer(i, std::string("self_attn.") + proj), d, d, 1.0f, false, true);
    }
    linear(layer(i, "self_attn.linear_out"), d, d, 1.0f, true, true);
    linear(layer(i, "self_attn.linear_pos"), d, d, 1.0f, false, false);
    // One vector for each head: 4 heads of 16 values use the d = 64 random numbers.
    b.plain(layer(i, "self_attn.pos_bias_u"), {s.heads, d / s.heads},
            r(layer(i, "self_attn.pos_bias_u"), d, 0.0f, 0.2f));
    b.plain(layer(i, "self_attn.pos_bias_v"), {s.heads, d / s.heads},
            r(layer(i, "self_attn.pos_bias_v"), d, 0.0f, 0.2f));
    // The convolution module's 1x1 convolutions stay unquantised, as in converted checkpoints.
    b.plain(layer(i, "conv.pointwise_conv1.weight"), {2 * d, 1, d},
            r(layer(i, "conv.pointwise_conv1.weight"), 2 * d * d, 0.0f,
              1.0f / std::sqrt(static_cast<float>(d))));
    b.plain(layer(i, "conv.pointwise_conv1.bias"), {2 * d},
            r(layer(i, "conv.pointwise_conv1.bias"), 2 * d, 0.0f, 0.1f));
    b.plain(layer(i, "conv.depthwise_conv.weight"), {d, k, 1},
            r(layer(i, "conv.depthwise_conv.weight"), static_cast<std::size_t>(d) * k, 0.0f,
              1.0f / 3.0f));
    b.plain(layer(i, "conv.depthwise_conv.bias"), {d},
            r(layer(i, "conv.depthwise_conv.bias"), d, 0.0f, 0.1f));
    b.plain(layer(i, "conv.batch_norm.weight"), {d},
            r(layer(i, "conv.batch_norm.weight"), d, 1.0f, 0.1f));
    b.plain(layer(i, "conv.batch_norm.bias"), {d},
            r(layer(i, "conv.batch_norm.bias"), d, 0.0f, 0.1f));
    b.plain(layer(i, "conv.batch_norm.running_mean"), {d},
            r(layer(i, "conv.batch_norm.running_mean"), d, 0.0f, 0.2f));
    auto var = r(layer(i, "conv.batch_norm.running_var"), d, 0.0f, 1.0f);
    // A variance has to be positive; this keeps each one at 0.5 or more.
    for (auto& v : var) v = 0.5f + std::fabs(v);
    b.plain(layer(i, "conv.batch_norm.running_var"), {d}, var);
    auto pw2 = r(layer(i, "conv.pointwise_conv2.weight"), d * d, 0.0f,
                 1.0f / std::sqrt(static_cast<float>(d)));
    // The convolution module's output layer is built without linear(), so its detector and carrier
    // rows are cleared here, and likewise in the bias below.
    zero_rows(pw2, d, 0, kCarrierEnd);
    b.plain(layer(i, "conv.pointwise_conv2.weight"), {d, 1, d}, pw2);
    auto pw2_bias = r(layer(i, "conv.pointwise_conv2.bias"), d, 0.0f, 0.1f);
    std::fill(pw2_bias.begin(), pw2_bias.begin() + kCarrierEnd, 0.0f);
    b.plain(layer(i, "conv.pointwise_conv2.bias"), {d}, pw2_bias);
  }

  // Prediction network: token r (1..7) lights LSTM unit r; the gates are held open so the unit
  // follows the last token.
  const int P = s.pred_hidden, V = static_cast<int>(s.vocabulary.size()), J = s.joint_hidden;
  {
    auto embed = r("decoder.prediction.embed", static_cast<std::size_t>(V + 1) * P, 0.0f, 0.5f);
    for (int t = 1; t < kRegions; ++t) {
      // Tokens 1 to 7 become a single 3.0 in their own column, the signal that the LSTM below
      // passes on. Other tokens keep random vectors.
      for (int c = 0; c < P; ++c) embed[static_cast<std::size_t>(t) * P + c] = c == t ? 3.0f : 0.0f;
    }
    // The blank is row V, after the last piece. Its zero vector lights no unit, so at the start
    // nothing holds a token back.
    std::fill(embed.begin() + static_cast<std::ptrdiff_t>(V) * P, embed.end(), 0.0f);  // the blank
    b.quantized("decoder.prediction.embed", {V + 1, P}, embed);
  }
  for (int l = 0; l < s.lstm_layers; ++l) {
    const std::string name = "decoder.prediction.dec_rnn.lstm." + std::to_string(l);
    // The 4 * P rows are four blocks of P: input gate, forget gate, cell input, output gate. The
    // offsets 0, P, 2 * P and 3 * P below select them.
    auto wx = r(name + ".Wx", static_cast<std::size_t>(4 * P) * P, 0.0f, 0.05f);
    auto wh = r(name + ".Wh", static_cast<std::size_t>(4 * P) * P, 0.0f, 0.05f);
    auto bias = r(name + ".bias", 4 * P, 0.0f, 0.1f);
    for (int u = 0; u < P; ++u) {
      // The sigmoid of 6 is about 0.998 and that of -6 about 0.002, so the gates stay nearly open
      // or shut whatever the small random weights add.
      bias[u] = 6.0f;          // input gate open
      bias[P + u] = -6.0f;     // forget gate shut
      bias[3 * P + u] = 6.0f;  // output gate open
    }
    // The cell input of unit r reads only unit r below it.
    for (int u = 1; u < kRegions; ++u) {
      const std::size_t row = static_cast<std::size_t>(2 * P + u) * P;
      std::fill(wx.begin() + row, wx.begin() + row + P, 0.0f);
      std::fill(wh.begin() + row, wh.begin() + row + P, 0.0f);
      // The embedding's 3.0 reaches layer 0 with weight 1, and two tanh steps leave about 0.76.
      // The next layer multiplies that by 3 to about 2.3, which brings its own output back to
      // about 0.75.
      wx[row + u] = l == 0 ? 1.0f : 3.0f;
      bias[2 * P + u] = 0.0f;
    }
    b.plain(name + ".Wx", {4 * P, P}, wx);
    b.plain(name + ".Wh", {4 * P, P}, wh);
    b.plain(name + ".bias", {4 * P}, bias);
  }
  // Joint: hidden unit r = relu(2 * detector r - 1.4 - 6 * [last token was r]).
  {
    auto w = r("joint.enc.weight", static_cast<std::size_t>(J) * d, 0.0f,
               0.3f / std::sqrt(static_cast<float>(d)));
    auto bias = r("joint.enc.bias", J, 0.0f, 0.1f);
    for (int u = 1; u < kRegions; ++u) {
      // Without a matching last token, the unit rises above zero once its detector passes 0.7.
      for (int c = 0; c < d; ++c) w[static_cast<std::size_t>(u) * d + c] = c == u ? 2.0f : 0.0f;
      bias[u] = -1.4f;
    }
    b.quantized("joint.enc", {J, d}, w);
    b.plain("joint.enc.bias", {J}, bias);
  }
  {
    auto w = r("joint.pred.weight", static_cast<std::size_t>(J) * P, 0.0f,
               0.3f / std::sqrt(static_cast<float>(P)));
    auto bias = r("joint.pred.bias", J, 0.0f, 0.1f);
    for (int u = 1; u < kRegions; ++u) {
      for (int c = 0; c < P; ++c)
        w[static_cast<std::size_t>(u) * P + c] = c == u ? -6.0f / 0.753f : 0.0f;
      bias[u] = 0.0f;
    }
    b.quantized("joint.pred", {J, P}, w);
    b.plain("joint.pred.bias", {J}, bias);
  }
  {
    // 24 pieces, the blank and five durations make 30 outputs.
    const int outputs = V + 1 + static_cast<int>(kDurations.size());
    auto w = r("joint.joint_net.2.weight", static_cast<std::size_t>(outputs) * J, 0.0f, 0.02f);
    std::vector<float> bias(static_cast<std::size_t>(outputs), -1.0f);
    for (int t = 1; t < kRegions; ++t) {
      // Token t scores about 6 * h for its hidden unit h, against the blank's 1. It wins once h
      // passes 1/6, which is a detector value of about 0.78.
      w[static_cast<std::size_t>(t) * J + t] = 6.0f;
      bias[t] = 0.0f;
    }
    bias[V] = 1.0f;  // the blank
    // Durations 0..4: a token moves on one frame, a blank two.
    const int d1 = V + 2, d2 = V + 3;
    // Duration 1 scores 1 + 6 * h against duration 2's fixed 2, so it wins at the same h of 1/6 at
    // which a token beats the blank. The two decisions therefore switch together.
    for (int u = 1; u < kRegions; ++u) w[static_cast<std::size_t>(d1) * J + u] = 6.0f;
    bias[V + 1] = -3.0f;
    bias[d1] = 1.0f;
    bias[d2] = 2.0f;
    bias[V + 4] = -3.0f;
    bias[V + 5] = -3.0f;
    b.quantized("joint.joint_net.2", {outputs, J}, w);
    b.plain("joint.joint_net.2.bias", {outputs}, bias);
  }
}

// Adds the same tensor names as tiny_weights(), with shapes from the larger Shape but no wiring.
// All values except the final bias are generated during writing, which keeps the memory needed
// near the size of the largest tensor.
void full_weights(Builder& b, const Shape& s) {
  const int C = s.conv_channels, d = s.d_model, ff = d * s.ff_factor, k = s.kernel;
  const int in = C * (s.features / 8);
  // One over the square root of the input count keeps the sum of that many unit-variance inputs at
  // about unit variance.
  const auto sd = [](int fan_in) { return 1.0f / std::sqrt(static_cast<float>(fan_in)); };
  for (int conv : {0, 2, 5}) {
    const std::string name = "encoder.pre_encode.conv." + std::to_string(conv);
    b.plain_random(name + ".weight", {C, 3, 3, 1}, 0.0f, 0.3f);
    b.plain_random(name + ".bias", {C}, 0.0f, 0.1f);
  }
  for (int conv : {3, 6}) {
    const std::string name = "encoder.pre_encode.conv." + std::to_string(conv);
    b.plain_random(name + ".weight", {C, 1, 1, C}, 0.0f, sd(C));
    b.plain_random(name + ".bias", {C}, 0.0f, 0.1f);
  }
  b.quantized_random("encoder.pre_encode.out", {d, in}, sd(in));
  b.plain_random("encoder.pre_encode.out.bias", {d}, 0.0f, 0.05f);
  for (int i = 0; i < s.layers; ++i) {
    for (const char* norm :
         {"norm_feed_forward1", "norm_self_att", "norm_conv", "norm_feed_forward2", "norm_out"}) {
      b.plain_random(layer(i, norm) + ".weight", {d}, 1.0f, 0.05f);
      b.plain_random(layer(i, norm) + ".bias", {d}, 0.0f, 0.02f);
    }
    auto linear = [&](const std::string& name, int out, int fan_in, float gain, bool bias) {
      b.quantized_random(name, {out, fan_in}, gain * sd(fan_in));
      if (bias) b.plain_random(name + ".bias", {out}, 0.0f, 0.02f);
    };
    for (const char* module : {"feed_forward1", "feed_forward2"}) {
      linear(layer(i, std::string(module) + ".linear1"), ff, d, 1.0f, true);
      // Layers that add to the residual use half the gain, here and in linear_out and
      // pointwise_conv2, so the sum grows more slowly over 24 blocks.
      linear(layer(i, std::string(module) + ".linear2"), d, ff, 0.5f, true);
    }
    for (const char* proj : {"linear_q", "linear_k", "linear_v"}) {
      linear(layer(i, std::string("self_attn.") + proj), d, d, 1.0f, true);
    }
    linear(layer(i, "self_attn.linear_out"), d, d, 0.5f, true);
    linear(layer(i, "self_attn.linear_pos"), d, d, 1.0f, false);
    b.plain_random(layer(i, "self_attn.pos_bias_u"), {s.heads, d / s.heads}, 0.0f, 0.1f);
    b.plain_random(layer(i, "self_attn.pos_bias_v"), {s.heads, d / s.heads}, 0.0f, 0.1f);
    b.plain_random(layer(i, "conv.pointwise_conv1.weight"), {2 * d, 1, d}, 0.0f, sd(d));
    b.plain_random(layer(i, "conv.pointwise_conv1.bias"), {2 * d}, 0.0f, 0.02f);
    b.plain_random(layer(i, "conv.depthwise_conv.weight"), {d, k, 1}, 0.0f, 1.0f / 3.0f);
    b.plain_random(layer(i, "conv.depthwise_conv.bias"), {d}, 0.0f, 0.02f);
    b.plain_random(layer(i, "conv.batch_norm.weight"), {d}, 1.0f, 0.05f);
    b.plain_random(layer(i, "conv.batch_norm.bias"), {d}, 0.0f, 0.02f);
    b.plain_random(layer(i, "conv.batch_norm.running_mean"), {d}, 0.0f, 0.1f);
    // Stays positive: the generator never goes beyond 5.68 deviations, so the lowest value is
    // about 0.43.
    b.plain_random(layer(i, "conv.batch_norm.running_var"), {d}, 1.0f, 0.1f);
    b.plain_random(layer(i, "conv.pointwise_conv2.weight"), {d, 1, d}, 0.0f, 0.5f * sd(d));
    b.plain_random(layer(i, "conv.pointwise_conv2.bias"), {d}, 0.0f, 0.02f);
  }
  const int P = s.pred_hidden, V = static_cast<int>(s.vocabulary.size()), J = s.joint_hidden;
  b.quantized_random("decoder.prediction.embed", {V + 1, P}, 0.5f);
  for (int l = 0; l < s.lstm_layers; ++l) {
    const std::string name = "decoder.prediction.dec_rnn.lstm." + std::to_string(l);
    b.plain_random(name + ".Wx", {4 * P, P}, 0.0f, sd(P));
    b.plain_random(name + ".Wh", {4 * P, P}, 0.0f, sd(P));
    b.plain_random(name + ".bias", {4 * P}, 0.0f, 0.1f);
  }
  b.quantized_random("joint.enc", {J, d}, sd(d));
  b.plain_random("joint.enc.bias", {J}, 0.0f, 0.05f);
  b.quantized_random("joint.pred", {J, P}, sd(P));
  b.plain_random("joint.pred.bias", {J}, 0.0f, 0.05f);
  const int outputs = V + 1 + static_cast<int>(kDurations.size());
  b.quantized_random("joint.joint_net.2", {outputs, J}, sd(J));
  // Random networks score every piece alike; a strong blank makes them emit a few pieces per
  // second, as a real model does on speech, so decoding costs what it would.
  std::vector<float> bias =
      random_values("joint.joint_net.2.bias", static_cast<std::size_t>(outputs), 0.0f, 0.1f);
  // Set after the random fill, because the blank and the five durations after it need chosen
  // values in place of random ones.
  bias[V] = kFullBlankBias;
  const float durations[] = {-1.0f, 1.0f, 1.0f, 0.5f, 0.0f};
  for (int i = 0; i < 5; ++i) bias[V + 1 + i] = durations[i];
  b.plain("joint.joint_net.2.bias", {outputs}, bias);
}

// Describes the same Shape that the weight functions used, so every size here must match a tensor
// dimension. Literals such as the factor 8, the group size and the bit count repeat what those
// functions and the Builder assume.
std::string config_json(const Shape& s) {
  json::Writer w;
  w.begin_object();
  w.field("target", "nemo.collections.asr.models.rnnt_bpe_models.EncDecRNNTBPEModel");
  w.key("model_defaults");
  w.begin_object();
  w.field("enc_hidden", s.d_model);
  w.field("pred_hidden", s.pred_hidden);
  w.field("joint_hidden", s.joint_hidden);
  w.field("tdt_durations", kDurations);
  w.field("num_tdt_durations", static_cast<int>(kDurations.size()));
  w.end_object();
  w.key("preprocessor");
  w.begin_object();
  w.field("sample_rate", kSampleRate);
  w.field("normalize", "per_feature");
  w.field("window_size", 0.025f);
  w.field("window_stride", 0.01f);
  w.field("window", "hann");
  w.field("features", s.features);
  w.field("n_fft", 512);
  w.field("log", true);
  w.field("frame_splicing", 1);
  w.field("dither", 1e-05f);
  w.field("pad_to", 0);
  w.field("pad_value", 0.0f);
  w.end_object();
  w.key("encoder");
  w.begin_object();
  w.field("feat_in", s.features);
  w.field("feat_out", -1);
  w.field("n_layers", s.layers);
  w.field("d_model", s.d_model);
  w.field("subsampling", "dw_striding");
  w.field("subsampling_factor", 8);
  w.field("subsampling_conv_channels", s.conv_channels);
  w.field("causal_downsampling", false);
  w.field("ff_expansion_factor", s.ff_factor);
  w.field("self_attention_model", "rel_pos");
  w.field("n_heads", s.heads);
  w.field("att_context_size", std::vector<int>{-1, -1});
  w.field("xscaling", true);
  w.field("untie_biases", true);
  w.field("pos_emb_max_len", 5000);
  w.field("conv_kernel_size", s.kernel);
  w.field("conv_norm_type", "batch_norm");
  w.field("dropout", 0.1f);
  w.end_object();
  w.key("decoder");
  w.begin_object();
  w.field("blank_as_pad", true);
  // Counts the pieces only; the tensors have one row more for the blank.
  w.field("vocab_size", static_cast<int>(s.vocabulary.size()));
  w.key("prednet");
  w.begin_object();
  w.field("pred_hidden", s.pred_hidden);
  w.field("pred_rnn_layers", s.lstm_layers);
  w.end_object();
  w.end_object();
  w.key("joint");
  w.begin_object();
  w.field("num_classes", static_cast<int>(s.vocabulary.size()));
  w.field("vocabulary", s.vocabulary);
  w.key("jointnet");
  w.begin_object();
  w.field("joint_hidden", s.joint_hidden);
  w.field("activation", "relu");
  w.field("encoder_hidden", s.d_model);
  w.field("pred_hidden", s.pred_hidden);
  w.end_object();
  w.field("num_extra_outputs", static_cast<int>(kDurations.size()));
  w.end_object();
  w.key("decoding");
  w.begin_object();
  w.field("strategy", "greedy_batch");
  w.field("model_type", "tdt");
  w.field("durations", kDurations);
  w.key("greedy");
  w.begin_object();
  w.field("max_symbols", 10);
  w.end_object();
  w.end_object();
  w.key("quantization");
  w.begin_object();
  w.field("group_size", 64);
  w.field("bits", 8);
  w.field("mode", "affine");
  w.end_object();
  w.end_object();
  return w.take();
}

// Writes seven bits a byte, lowest first, with the high bit set while more follow: 300 becomes ac
// 02. Zero still gives one byte.
void varint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out += static_cast<char>((v & 0x7f) | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
}

// A SentencePiece model protocol buffer holding just the pieces (field 1), each with its text
// (1), score (2) and type (3: 1 normal, 2 unknown).
std::string tokenizer_model(const std::vector<std::string>& vocabulary) {
  std::string out;
  for (std::size_t i = 0; i < vocabulary.size(); ++i) {
    std::string piece;
    // A tag byte is the field number times 8 plus the wire type: 0a is field 1 with a length, 15
    // is field 2 as four bytes, and 18 is field 3 as a varint.
    piece += '\x0a';
    varint(piece, vocabulary[i].size());
    piece += vocabulary[i];
    piece += '\x15';
    // Scores fall with the position, 0, -1, -2 and so on, so an earlier piece ranks above a later
    // one.
    const float score = -static_cast<float>(i);
    char bytes[4];
    std::memcpy(bytes, &score, 4);
    piece.append(bytes, 4);
    piece += '\x18';
    varint(piece, i == 0 ? 2 : 1);
    // The length goes before the content, which is why each piece is built in a string of its own
    // first.
    out += '\x0a';
    varint(out, piece.size());
    out += piece;
  }
  return out;
}

}  // namespace

const std::vector<std::string>& tiny_vocabulary() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // reference.
  static const std::vector<std::string> vocabulary = make_tiny_vocabulary();
  return vocabulary;
}

// Writes the tensors and their index, then the configuration, the tokenizer and the plain
// vocabulary. It stops at the first failure and returns that message, leaving the files already
// written in place.
expected<void, std::string> write_test_model(const std::filesystem::path& dir, ModelSize size) {
  std::error_code ec;
  // The error code form reports failure without throwing, and a directory that already exists is
  // no error.
  std::filesystem::create_directories(dir, ec);
  if (ec) return unexpected("cannot create " + dir.string() + ": " + ec.message());
  const Shape shape = size == ModelSize::tiny
                          ? Shape{64, 2, 64, 4, 2, 16, 9, 64, 2, 64, tiny_vocabulary()}
                          : Shape{128, 24, 1024, 8, 4, 256, 9, 640, 2, 640, make_full_vocabulary()};
  Builder builder;
  if (size == ModelSize::tiny) {
    tiny_weights(builder, shape);
  } else {
    full_weights(builder, shape);
  }
  if (auto ok = builder.write(dir); !ok) return ok;
  if (auto ok = Builder::write_text(dir / "config.json", config_json(shape)); !ok) return ok;
  if (auto ok = Builder::write_text(dir / "tokenizer.model", tokenizer_model(shape.vocabulary));
      !ok) {
    return ok;
  }
  std::string vocab;
  // One piece a line in token order, so the line's position gives the id; the blank is not listed.
  for (const auto& piece : shape.vocabulary) vocab += piece + "\n";
  return Builder::write_text(dir / "vocab.txt", vocab);
}

// Starts with 0.4 s of faint noise, then gives each region 0.5 s of tone and another 0.4 s of
// noise. Four regions make 4 s, and an empty list gives the opening gap alone.
std::vector<float> tone_sequence(std::span<const int> regions) {
  constexpr float kNoise = 0.003f, kTone = 0.3f;
  constexpr int kGap = kSampleRate * 4 / 10, kToneLength = kSampleRate / 2,
                kRamp = kSampleRate / 50;
  std::vector<float> samples;
  // The fixed name makes the noise the same on every call, so equal regions give equal samples.
  Rng rng("tone-sequence-noise");
  auto noise = [&] { return kNoise * (2.0f * rng.uniform() - 1.0f); };
  for (int i = 0; i < kGap; ++i) samples.push_back(noise());
  for (const int region : regions) {
    // Regions out of range are clamped and not refused: -1 plays as 0 and 9 as 7.
    const double hz = kToneHz[std::clamp(region, 0, kRegions - 1)];
    for (int i = 0; i < kToneLength; ++i) {
      // The distance to the nearer end of the tone drives a cosine ramp of 20 ms, from 0 at the
      // edge through 0.5 halfway to 1. A sudden start would spread energy over other frequencies
      // and could disturb their detectors.
      const int edge = std::min(i, kToneLength - 1 - i);
      const double envelope =
          edge >= kRamp ? 1.0 : 0.5 - 0.5 * std::cos(std::numbers::pi * edge / kRamp);
      samples.push_back(
          static_cast<float>(kTone * envelope *
                             std::sin(2.0 * std::numbers::pi * hz * i / kSampleRate)) +
          noise());
    }
    for (int i = 0; i < kGap; ++i) samples.push_back(noise());
  }
  // bfloat16 values, so that the worker's rounding of its input leaves them unchanged.
  for (auto& s : samples) s = ultra_runtime::round_to_bfloat16(s);
  return samples;
}

std::vector<float> tiny_model_input() {
  const int regions[] = {1, 2, 3, 4};
  return tone_sequence(regions);
}

// Stores raw 32-bit floats without a header, low byte first on any host: 1.0 is 0x3f800000 and
// becomes 00 00 80 3f. No samples give an empty file.
expected<void, std::string> write_samples(const std::filesystem::path& file,
                                          std::span<const float> samples) {
  std::string bytes(samples.size() * 4, '\0');
  for (std::size_t i = 0; i < samples.size(); ++i) {
    std::uint32_t bits;
    std::memcpy(&bits, &samples[i], 4);
    for (int b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<char>(bits >> (8 * b));
  }
  return Builder::write_text(file, bytes);
}

}  // namespace corvane::test_model
