// The portable kernels: plain loops with the same numerics as the vector kernels.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Bfloat16.hpp"
#include "Kernels.hpp"

namespace corvane::ultra_runtime {
namespace {

// Byte size of one stored scale or bias: 4 for f32 and 2 for any other kind. MatrixRef::value
// steps through both arrays with it.
std::size_t scalar_size(ScalarKind kind) { return kind == ScalarKind::f32 ? 4 : 2; }

// Fills a rows x cols block with W as bfloat16, writing zeros where the block runs past the
// matrix. MatrixEngine asks for whole tiles and an even number of columns, so the last tile and an
// odd last column rely on that padding.
void dequantize(const MatrixRef& m, int row0, int rows, int col0, int cols, std::uint16_t* dst,
                std::size_t ld) {
  for (int r = 0; r < rows; ++r) {
    std::uint16_t* out = dst + static_cast<std::size_t>(r) * ld;
    const int row = row0 + r;
    // The engine reuses its buffers from tile to tile, so rows past the end must be overwritten or
    // they would keep an earlier tile's weights.
    if (row >= m.rows) {
      std::fill(out, out + cols, std::uint16_t{0});
      continue;
    }
    for (int c = 0; c < cols; ++c) {
      const int col = col0 + c;
      out[c] = col < m.cols ? float_to_bfloat16(m.value(row, col)) : 0;
    }
  }
}

// Padding returns before the adjustments, so that a row shift cannot turn it into a nonzero value.
// A col_mean requires a col_rstd as well. With x = 5, mean 3, rstd 0.5, row scale 2 and shift 1,
// the result is (5 - 3) * 0.5 * 2 + 1 = 3.
float packed_value(const PackSource& s, int k, int m) {
  if (k >= s.rows || m >= s.cols) return 0.0f;
  float v = s.x[static_cast<std::size_t>(k) * s.ld + m];
  if (s.col_mean) v = (v - s.col_mean[m]) * s.col_rstd[m];
  if (s.row_scale) v *= s.row_scale[k];
  if (s.row_shift) v += s.row_shift[k];
  return v;
}

// Interleaves rows k and k + 1 lane by lane, so that tile finds both factors of a pair side by
// side. k0 must be even. Calls on separate panels or ranges of K write separate parts of xp, which
// lets the engine run them in parallel.
void pack(const PackSource& src, int k0, int k1, int panel0, int panel1, std::uint16_t* xp,
          std::size_t panel_stride) {
  for (int p = panel0; p < panel1; ++p) {
    for (int k = k0; k < k1; k += 2) {
      std::uint16_t* out = xp + static_cast<std::size_t>(p) * panel_stride +
                           static_cast<std::size_t>(k / 2) * 2 * kPanelWidth;
      for (int lane = 0; lane < kPanelWidth; ++lane) {
        const int m = p * kPanelWidth + lane;
        out[2 * lane] = float_to_bfloat16(packed_value(src, k, m));
        // With an odd number of rows, k + 1 is past the end in the last pair and packs as zero.
        out[2 * lane + 1] = float_to_bfloat16(packed_value(src, k + 1, m));
      }
    }
  }
}

float activate(float v, Activation act) {
  switch (act) {
    case Activation::none:
      return v;
    case Activation::relu:
      return v > 0.0f ? v : 0.0f;
    // For a very negative v the exponential overflows to infinity and the quotient becomes -0, the
    // right limit: v = -100 gives -100 / inf.
    case Activation::silu:
      return v / (1.0f + std::exp(-v));
  }
  return v;
}

// Computes one block of K for some rows of W, keeping partial sums in out.c between calls. The
// blocks of a row must therefore come in order, the one marked first before the others and the one
// marked last at the end.
void tile(const std::uint16_t* w, std::size_t ldw, int rows, const std::uint16_t* xp,
          std::size_t panel_stride, int panels, int pairs, const TileOutput& out,
          const DequantizeJob& next) {
  for (int r = 0; r < rows; ++r) {
    const std::uint16_t* wr = w + static_cast<std::size_t>(r) * ldw;
    for (int p = 0; p < panels; ++p) {
      const std::uint16_t* panel = xp + static_cast<std::size_t>(p) * panel_stride;
      for (int lane = 0; lane < kPanelWidth; ++lane) {
        float acc = 0.0f;
        for (int i = 0; i < pairs; ++i) {
          const std::uint16_t* x = panel + static_cast<std::size_t>(i) * 2 * kPanelWidth;
          acc += bfloat16_to_float(wr[2 * i + 1]) * bfloat16_to_float(x[2 * lane + 1]);
          acc += bfloat16_to_float(wr[2 * i]) * bfloat16_to_float(x[2 * lane]);
        }
        float* c = out.c + static_cast<std::size_t>(r) * out.ldc + p * kPanelWidth + lane;
        // The bias belongs to the first block alone; a K of two blocks would otherwise count it
        // twice.
        const float bias = (out.first && out.bias) ? out.bias[r] : 0.0f;
        // A residual product adds to what c already holds, block by block, and skips the
        // activation. With c = 10, scale 0.5, bias 1 and block sums 3 and 4, c becomes 12, then
        // 14, which is 10 + 0.5 * (3 + 4 + 1).
        if (out.residual_scale != 0.0f) {
          *c += out.residual_scale * (acc + bias);
        } else {
          float v = out.first ? acc + bias : *c + acc;
          // The activation is not linear, so it has to wait for the complete sum.
          if (out.last) v = activate(v, out.act);
          *c = v;
        }
      }
    }
  }
  // The engine converts only its first tile itself and relies on this call for the later ones. The
  // job has a null m when the next weights are read in place or no tile follows.
  if (next.m) dequantize(*next.m, next.row0, next.rows, next.col0, next.cols, next.dst, next.ld);
}

void dot_rows(const std::uint16_t* w, std::size_t ldw, int rows, const std::uint16_t* x, int pairs,
              float* out) {
  for (int r = 0; r < rows; ++r) {
    const std::uint16_t* wr = w + static_cast<std::size_t>(r) * ldw;
    float acc = 0.0f;
    for (int i = 0; i < 2 * pairs; ++i) acc += bfloat16_to_float(wr[i]) * bfloat16_to_float(x[i]);
    out[r] = acc;
  }
}

// The clamp keeps results finite and above zero: exp(88) is about 1.7e38, just under the largest
// float.
void exp_inplace(float* x, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) x[i] = std::exp(std::clamp(x[i], -88.0f, 88.0f));
}

}  // namespace

// Decodes one element without bounds checks, so callers test row and col first. A q8 byte is
// unsigned: scale 0.5, bias -1 and byte 6 give 2.
float MatrixRef::value(int row, int col) const {
  const std::uint8_t* row_data = data + static_cast<std::size_t>(row) * row_bytes;
  switch (kind) {
    case Kind::q8: {
      const int group = col / group_size;
      const std::size_t offset = static_cast<std::size_t>(group) * scalar_size(scale_kind);
      const std::size_t scale_row = static_cast<std::size_t>(row) * scale_row_bytes;
      const float scale = load_scalar(scales + scale_row + offset, scale_kind);
      const float bias = load_scalar(biases + scale_row + offset, scale_kind);
      return scale * static_cast<float>(row_data[col]) + bias;
    }
    case Kind::bf16:
      return bfloat16_to_float(load_unaligned<std::uint16_t>(row_data + 2 * col));
    case Kind::f16:
      return float16_to_float(load_unaligned<std::uint16_t>(row_data + 2 * col));
    case Kind::f32:
      return load_unaligned<float>(row_data + 4 * static_cast<std::size_t>(col));
  }
  return 0.0f;
}

// Counts the values plus, for q8, a row each of scales and biases, but not the padding between
// rows of values. The engine adds this to its count of weight bytes for each product.
std::size_t MatrixRef::stored_bytes() const {
  const std::size_t element = kind == Kind::q8 ? 1 : kind == Kind::f32 ? 4 : 2;
  const std::size_t row =
      static_cast<std::size_t>(cols) * element + (kind == Kind::q8 ? 2 * scale_row_bytes : 0);
  return static_cast<std::size_t>(rows) * row;
}

// Quantises each group symmetrically to -127..127 by its own peak. Values after the last whole
// group are ignored, so n should be a multiple of kInt8Group, as MatrixEngine::integer checks.
void quantize_vector_int8(const float* x, int n, std::int8_t* x8, float* scale, float* sum) {
  for (int g = 0; g < n / kInt8Group; ++g) {
    const float* v = x + static_cast<std::size_t>(g) * kInt8Group;
    float peak = 0.0f;
    for (int k = 0; k < kInt8Group; ++k) peak = std::max(peak, std::fabs(v[k]));
    // The same operations as pack_int8, so that a vector and a column quantise alike.
    const float inverse = peak > 0.0f ? 127.0f / peak : 0.0f;
    std::int32_t total = 0;
    for (int k = 0; k < kInt8Group; ++k) {
      // Under the default rounding mode ties go to even: with peak 2 the factor is 63.5, and -1
      // becomes -64.
      const auto q = static_cast<std::int32_t>(std::nearbyint(v[k] * inverse));
      total += q;
      x8[static_cast<std::size_t>(g) * kInt8Group + k] = static_cast<std::int8_t>(q);
    }
    scale[g] = peak * (1.0f / 127.0f);
    // The group's quantised total in real units, the factor that a weight group's bias takes in a
    // dot product. An all-zero group gets scale and sum 0.
    sum[g] = scale[g] * static_cast<float>(total);
  }
}

// The null integer entries make MatrixEngine::integer return false, so q8 weights go through
// dequantize and the bfloat16 loops here.
const KernelTable& portable_kernels() {
  static const KernelTable table{"portable",  kTileRows, dequantize, pack,    tile,   dot_rows,
                                 exp_inplace, 0,         nullptr,    nullptr, nullptr};
  return table;
}

// The matrix unit's bfloat16 tiles outrun the vector units' integer dot products; without it,
// the integer path does about twice the work per instruction of the bfloat16 one. AVX2's vectors
// are half as wide as AVX-512's and have no bfloat16 dot product: they come after every AVX-512
// table, and far before the portable loops. Among them the integer paths come first, AVX-VNNI's
// dot product doing in one instruction what AVX2 does in four.
const KernelTable& best_kernels() {
  // Chosen once, on the first call. The portable table ends the chain, so the pointer is never
  // null.
  static const KernelTable* best = amx_kernels()         ? amx_kernels()
                                   : int8_kernels()      ? int8_kernels()
                                   : avx512_kernels()    ? avx512_kernels()
                                   : avxvnni_kernels()   ? avxvnni_kernels()
                                   : avx2_int8_kernels() ? avx2_int8_kernels()
                                                         : &portable_kernels();
  return *best;
}

// Returns null both for an unknown name and for a table this processor cannot run. The list also
// holds avx2_kernels(), which best_kernels does not choose.
const KernelTable* kernels_named(std::string_view name) {
  for (const KernelTable* table :
       {&portable_kernels(), avx512_kernels(), amx_kernels(), int8_kernels(), avx2_kernels(),
        avxvnni_kernels(), avx2_int8_kernels()}) {
    if (table && name == table->name) return table;
  }
  return nullptr;
}

}  // namespace corvane::ultra_runtime
