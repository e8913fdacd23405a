// The AVX2 kernels, for processors with AVX2, FMA and F16C but without AVX-512 (most laptops and
// desktops), and the same with the integer path. The same numerics as the bfloat16 tables: bfloat16
// operands, whose conversion to float32 is a shift or a mask, multiplied and summed in float32 with
// fused multiply-adds. A product of two bfloat16 values is exact in float32, so a fused
// multiply-add rounds only the sum, as the portable kernels' multiply and add do: the tile gives
// their sums bit for bit. Only the functions in this file are compiled for those instruction sets
// (each by its target attribute), and they run only when the processor reports them. The file is
// built with -ffp-contract=off (cmake/parts/ultra-runtime.cmake): a * b + c is fused only where an
// intrinsic asks for it, so the dequantisation and the packing round as the portable kernels do.
#include <cpuid.h>
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "Bfloat16.hpp"
#include "DequantizeRows.hpp"
#include "Kernels.hpp"
#include "KernelsAvx2.hpp"

#define CORVANE_AVX2 __attribute__((target("avx2,fma,f16c")))
#define CORVANE_INT8_256 CORVANE_AVX2
#include "Int8Loops256.hpp"

namespace corvane::ultra_runtime {
namespace {

// Rows of W per tile. A tile row's 16 columns take two accumulators; with the panel's four
// converted vectors and the two broadcast weights, five rows fill the sixteen registers.
constexpr int kAvx2Rows = 5;
// Pairs of K whose weights a tile converts to float32 at a time (five rows of 512 floats, 10 KiB
// on the stack, beside the operand's block in the first-level cache): the products' blocks of K
// (MatrixEngine) are at most that long, so their tiles convert once.
constexpr int kChunkPairs = 256;

CORVANE_AVX2 inline __m256i odd_mask() { return _mm256_set1_epi32(static_cast<int>(0xffff0000u)); }

// The bfloat16 pairs' even values (the low halves) and odd values (the high halves) as float32.
CORVANE_AVX2 inline __m256 even_values(__m256i pairs) {
  return _mm256_castsi256_ps(_mm256_slli_epi32(pairs, 16));
}
CORVANE_AVX2 inline __m256 odd_values(__m256i pairs) {
  return _mm256_castsi256_ps(_mm256_and_si256(pairs, odd_mask()));
}

// v rounded to bfloat16 as float_to_bfloat16 does (nearest, ties to even, a NaN stays quiet),
// in the high half of each 32-bit lane; the low half is left over from the rounding.
CORVANE_AVX2 inline __m256i bfloat16_bits(__m256 v) {
  const __m256i bits = _mm256_castps_si256(v);
  const __m256i lsb = _mm256_and_si256(_mm256_srli_epi32(bits, 16), _mm256_set1_epi32(1));
  const __m256i rounded = _mm256_add_epi32(bits, _mm256_add_epi32(_mm256_set1_epi32(0x7fff), lsb));
  const __m256i magnitude = _mm256_and_si256(bits, _mm256_set1_epi32(0x7fffffff));
  const __m256i nan = _mm256_cmpgt_epi32(magnitude, _mm256_set1_epi32(0x7f800000));
  const __m256i quiet = _mm256_or_si256(bits, _mm256_set1_epi32(0x00400000));
  return _mm256_blendv_epi8(rounded, quiet, nan);
}

// The same with the low half zero.
CORVANE_AVX2 inline __m256i bfloat16_high(__m256 v) {
  return _mm256_and_si256(bfloat16_bits(v), odd_mask());
}

// 16 float32 values (lo: the first 8) as 16 consecutive bfloat16 at dst.
CORVANE_AVX2 inline void store_bfloat16(std::uint16_t* dst, __m256 lo, __m256 hi) {
  const __m256i a = _mm256_srli_epi32(bfloat16_bits(lo), 16);
  const __m256i b = _mm256_srli_epi32(bfloat16_bits(hi), 16);
  // The pack works within 128-bit lanes: a0-3 b0-3 a4-7 b4-7, put in order by the permute.
  const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xd8);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), words);
}

// The blocks of the dequantisation (DequantizeRows.hpp), 16 values each. A quantised value is
// w = scale * q + bias, multiplied and then added.
struct Avx2Blocks {
  static constexpr int kQ8Width = 16;
  static constexpr int kWidth = 16;
  CORVANE_AVX2 static void q8(const std::uint8_t* q, float s, float b, std::uint16_t* dst) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const __m256 lo = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes));
    const __m256 hi = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(bytes, 8)));
    const __m256 scale = _mm256_set1_ps(s), bias = _mm256_set1_ps(b);
    store_bfloat16(dst, _mm256_add_ps(_mm256_mul_ps(lo, scale), bias),
                   _mm256_add_ps(_mm256_mul_ps(hi, scale), bias));
  }
  CORVANE_AVX2 static void f16(const std::uint8_t* src, std::uint16_t* dst) {
    store_bfloat16(dst, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src))),
                   _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16))));
  }
  CORVANE_AVX2 static void f32(const float* src, std::uint16_t* dst) {
    store_bfloat16(dst, _mm256_loadu_ps(src), _mm256_loadu_ps(src + 8));
  }
};

CORVANE_AVX2 void dequantize(const MatrixRef& m, int row0, int rows, int col0, int cols,
                             std::uint16_t* dst, std::size_t ld) {
  dequantize_rows<Avx2Blocks>(m, row0, rows, col0, cols, dst, ld);
}

// The columns of panel p of a pack source, as two halves of eight: which lie inside X, and their
// normalisation.
struct PanelColumns {
  int m0;
  __m256i mask[2];
  __m256 mean[2], rstd[2];
};

CORVANE_AVX2 inline PanelColumns panel_columns(const PackSource& src, int p) {
  PanelColumns columns{};
  columns.m0 = p * kPanelWidth;
  const __m256i valid = _mm256_set1_epi32(std::clamp(src.cols - columns.m0, 0, kPanelWidth));
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  for (int h = 0; h < 2; ++h) {
    columns.mask[h] = _mm256_cmpgt_epi32(valid, _mm256_add_epi32(lanes, _mm256_set1_epi32(8 * h)));
    columns.mean[h] = columns.rstd[h] = _mm256_setzero_ps();
    if (src.col_mean) {
      columns.mean[h] = _mm256_maskload_ps(src.col_mean + columns.m0 + 8 * h, columns.mask[h]);
      columns.rstd[h] = _mm256_maskload_ps(src.col_rstd + columns.m0 + 8 * h, columns.mask[h]);
    }
  }
  return columns;
}

// Half h of row k of the panel, as the portable kernels compute it; zero outside X.
CORVANE_AVX2 inline __m256 load_row(const PackSource& s, int k, const PanelColumns& columns,
                                    int h) {
  if (k >= s.rows) return _mm256_setzero_ps();
  __m256 v = _mm256_maskload_ps(s.x + static_cast<std::size_t>(k) * s.ld + columns.m0 + 8 * h,
                                columns.mask[h]);
  if (s.col_mean) v = _mm256_mul_ps(_mm256_sub_ps(v, columns.mean[h]), columns.rstd[h]);
  if (s.row_scale) v = _mm256_mul_ps(v, _mm256_set1_ps(s.row_scale[k]));
  if (s.row_shift) v = _mm256_add_ps(v, _mm256_set1_ps(s.row_shift[k]));
  return _mm256_and_ps(v, _mm256_castsi256_ps(columns.mask[h]));
}

// On a copy of the source: the vector stores may alias anything, so through the caller's
// reference every row would reload the source's fields.
CORVANE_AVX2 void pack(const PackSource& source, int k0, int k1, int panel0, int panel1,
                       std::uint16_t* xp, std::size_t panel_stride) {
  const PackSource src = source;
  for (int p = panel0; p < panel1; ++p) {
    const PanelColumns columns = panel_columns(src, p);
    std::uint16_t* panel = xp + static_cast<std::size_t>(p) * panel_stride;
    for (int k = k0; k < k1; k += 2) {
      std::uint16_t* out = panel + static_cast<std::size_t>(k / 2) * 2 * kPanelWidth;
      for (int h = 0; h < 2; ++h) {
        // Row k's value in the low half of each column's slot, row k + 1's in the high half.
        const __m256i a = _mm256_srli_epi32(bfloat16_bits(load_row(src, k, columns, h)), 16);
        const __m256i b = bfloat16_high(load_row(src, k + 1, columns, h));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16 * h), _mm256_or_si256(a, b));
      }
    }
  }
}

// exp(x) for x in [-88, 88], as the AVX-512 kernels compute it: 2^n * p(r) with n = round(x /
// ln 2) and a degree-6 polynomial on r = x - n ln 2. 2^n is applied as 2^(n/2) 2^(n - n/2), both
// normal floats, so that results below the normal range round once, as a scaling does.
CORVANE_AVX2 inline __m256 exp256(__m256 x) {
  x = _mm256_max_ps(_mm256_min_ps(x, _mm256_set1_ps(88.0f)), _mm256_set1_ps(-88.0f));
  const __m256 n = _mm256_round_ps(_mm256_mul_ps(x, _mm256_set1_ps(1.44269504088896341f)),
                                   _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  __m256 r = _mm256_fnmadd_ps(n, _mm256_set1_ps(0.693145751953125f), x);
  r = _mm256_fnmadd_ps(n, _mm256_set1_ps(1.428606765330187e-06f), r);
  __m256 p = _mm256_set1_ps(1.0f / 720.0f);
  p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.0f / 120.0f));
  p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.0f / 24.0f));
  p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.0f / 6.0f));
  p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(0.5f));
  p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.0f));
  p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.0f));
  const __m256i whole = _mm256_cvtps_epi32(n);
  const __m256i half = _mm256_srai_epi32(whole, 1);
  const __m256i bias = _mm256_set1_epi32(127);
  const __m256 first = _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_add_epi32(half, bias), 23));
  const __m256 second = _mm256_castsi256_ps(
      _mm256_slli_epi32(_mm256_add_epi32(_mm256_sub_epi32(whole, half), bias), 23));
  return _mm256_mul_ps(_mm256_mul_ps(p, first), second);
}

CORVANE_AVX2 void exp_inplace(float* x, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) _mm256_storeu_ps(x + i, exp256(_mm256_loadu_ps(x + i)));
  if (i < n) {
    alignas(32) float rest[8] = {};
    std::memcpy(rest, x + i, (n - i) * sizeof(float));
    _mm256_store_ps(rest, exp256(_mm256_load_ps(rest)));
    std::memcpy(x + i, rest, (n - i) * sizeof(float));
  }
}

CORVANE_AVX2 inline __m256 activate(__m256 v, Activation act) {
  switch (act) {
    case Activation::none:
      return v;
    case Activation::relu:
      return _mm256_max_ps(v, _mm256_setzero_ps());
    case Activation::silu:
      return _mm256_div_ps(
          v, _mm256_add_ps(_mm256_set1_ps(1.0f), exp256(_mm256_sub_ps(_mm256_setzero_ps(), v))));
  }
  return v;
}

// Row r of a tile's result, 8 columns at c, from the sums `acc` of its block of K.
CORVANE_AVX2 inline void store_result(const TileOutput& out, int r, float* c, __m256 acc) {
  const __m256 bias = _mm256_set1_ps((out.first && out.bias) ? out.bias[r] : 0.0f);
  if (out.residual_scale != 0.0f) {
    _mm256_storeu_ps(c, _mm256_fmadd_ps(_mm256_set1_ps(out.residual_scale),
                                        _mm256_add_ps(acc, bias), _mm256_loadu_ps(c)));
  } else {
    __m256 value = out.first ? _mm256_add_ps(acc, bias) : _mm256_add_ps(_mm256_loadu_ps(c), acc);
    if (out.last) value = activate(value, out.act);
    _mm256_storeu_ps(c, value);
  }
}

// The tile's rows of W over `pairs` pairs as float32, row r at w + r * 2 * kChunkPairs: each
// weight is then broadcast straight from memory, leaving the vector units to the products.
CORVANE_AVX2 void widen_rows(const std::uint16_t* w, std::size_t ldw, int pairs, float* out) {
  const int values = 2 * pairs;
  for (int r = 0; r < kAvx2Rows; ++r) {
    const std::uint16_t* src = w + static_cast<std::size_t>(r) * ldw;
    float* dst = out + static_cast<std::size_t>(r) * 2 * kChunkPairs;
    int i = 0;
    for (; i + 8 <= values; i += 8) {
      const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
      _mm256_storeu_ps(dst + i,
                       _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_cvtepu16_epi32(words), 16)));
    }
    for (; i < values; ++i) dst[i] = bfloat16_to_float(src[i]);
  }
}

// One panel of 16 columns against the tile's rows over `pairs` pairs. Each pair adds its odd
// product and then its even one, as the portable tile does.
CORVANE_AVX2 inline void tile_panel(const float* w, const std::uint16_t* x, int pairs, int rows,
                                    const TileOutput& out, float* c) {
  __m256 acc[kAvx2Rows][2];
#pragma GCC unroll 5
  for (int r = 0; r < kAvx2Rows; ++r) acc[r][0] = acc[r][1] = _mm256_setzero_ps();
  for (int i = 0; i < pairs; ++i) {
    const auto* xv =
        reinterpret_cast<const __m256i*>(x + static_cast<std::size_t>(i) * 2 * kPanelWidth);
    const __m256i raw0 = _mm256_loadu_si256(xv), raw1 = _mm256_loadu_si256(xv + 1);
    const __m256 even0 = even_values(raw0), odd0 = odd_values(raw0);
    const __m256 even1 = even_values(raw1), odd1 = odd_values(raw1);
#pragma GCC unroll 5
    for (int r = 0; r < kAvx2Rows; ++r) {
      const float* wr = w + static_cast<std::size_t>(r) * 2 * kChunkPairs + 2 * i;
      const __m256 we = _mm256_broadcast_ss(wr), wo = _mm256_broadcast_ss(wr + 1);
      acc[r][0] = _mm256_fmadd_ps(we, even0, _mm256_fmadd_ps(wo, odd0, acc[r][0]));
      acc[r][1] = _mm256_fmadd_ps(we, even1, _mm256_fmadd_ps(wo, odd1, acc[r][1]));
    }
  }
  // Every row by a constant index, so that the sums stay in registers.
#pragma GCC unroll 5
  for (int r = 0; r < kAvx2Rows; ++r) {
    if (r >= rows) break;
    float* row = c + static_cast<std::size_t>(r) * out.ldc;
    store_result(out, r, row, acc[r][0]);
    store_result(out, r, row + 8, acc[r][1]);
  }
}

CORVANE_AVX2 void tile(const std::uint16_t* w, std::size_t ldw, int rows, const std::uint16_t* xp,
                       std::size_t panel_stride, int panels, int pairs, const TileOutput& out,
                       const DequantizeJob& next) {
  if (next.m) dequantize(*next.m, next.row0, next.rows, next.col0, next.cols, next.dst, next.ld);
  alignas(32) float widened[kAvx2Rows * 2 * kChunkPairs];
  // A longer K runs in chunks as the products' blocks of K do: the first adds the bias, the
  // later ones add to the result, the last applies the activation. (No pairs at all still
  // writes the bias.)
  int chunk0 = 0;
  do {
    const int count = std::min(kChunkPairs, pairs - chunk0);
    widen_rows(w + 2 * static_cast<std::size_t>(chunk0), ldw, count, widened);
    TileOutput chunk = out;
    chunk.first = out.first && chunk0 == 0;
    chunk.last = out.last && chunk0 + count >= pairs;
    for (int p = 0; p < panels; ++p) {
      tile_panel(widened,
                 xp + static_cast<std::size_t>(p) * panel_stride +
                     static_cast<std::size_t>(chunk0) * 2 * kPanelWidth,
                 count, rows, chunk, out.c + static_cast<std::size_t>(p) * kPanelWidth);
    }
    chunk0 += count;
  } while (chunk0 < pairs);
}

CORVANE_AVX2 inline float horizontal_sum(__m256 v) {
  __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
  s = _mm_add_ps(s, _mm_movehl_ps(s, s));
  s = _mm_add_ss(s, _mm_movehdup_ps(s));
  return _mm_cvtss_f32(s);
}

// Adds the products of 8 pairs to a pair of sums.
CORVANE_AVX2 inline void dot_step(__m256* acc, __m256i wv, __m256i xv) {
  acc[0] = _mm256_fmadd_ps(odd_values(wv), odd_values(xv), acc[0]);
  acc[1] = _mm256_fmadd_ps(even_values(wv), even_values(xv), acc[1]);
}

CORVANE_AVX2 void dot_rows(const std::uint16_t* w, std::size_t ldw, int rows,
                           const std::uint16_t* x, int pairs, float* out) {
  const int full = pairs / 8;
  const int rest = pairs % 8;
  const __m256i tail =
      _mm256_cmpgt_epi32(_mm256_set1_epi32(rest), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  for (int r = 0; r < rows; ++r) {
    const std::uint16_t* wr = w + static_cast<std::size_t>(r) * ldw;
    // Two sums per half of the pairs, so that four multiply-adds are in flight.
    __m256 acc[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(),
                     _mm256_setzero_ps()};
    int i = 0;
    for (; i + 1 < full; i += 2) {
      const auto* wp = reinterpret_cast<const __m256i*>(wr + 16 * i);
      const auto* xq = reinterpret_cast<const __m256i*>(x + 16 * i);
      dot_step(acc, _mm256_loadu_si256(wp), _mm256_loadu_si256(xq));
      dot_step(acc + 2, _mm256_loadu_si256(wp + 1), _mm256_loadu_si256(xq + 1));
    }
    if (i < full) {
      dot_step(acc, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(wr + 16 * i)),
               _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + 16 * i)));
      ++i;
    }
    if (rest) {
      dot_step(acc + 2, _mm256_maskload_epi32(reinterpret_cast<const int*>(wr + 16 * i), tail),
               _mm256_maskload_epi32(reinterpret_cast<const int*>(x + 16 * i), tail));
    }
    out[r] =
        horizontal_sum(_mm256_add_ps(_mm256_add_ps(acc[0], acc[1]), _mm256_add_ps(acc[2], acc[3])));
  }
}

// The integer path (Kernels.hpp). AVX2 has no byte dot product into 32-bit sums: VPMADDUBSW
// multiplies unsigned by signed bytes and adds each pair into a saturating 16-bit sum, and
// VPMADDWD adds those pairs into 32 bits. Stored weights (0..255) against activations (-127..127)
// could overflow 16 bits; the weights are taken as q - 128 (-128..127), whose magnitude (at most
// 128, an unsigned byte) multiplies the activation carrying the weight's sign (VPSIGNB, -127..127),
// so a pair is at most 2 * 128 * 127 = 32512 and every sum is exact. The 128 taken off every
// weight comes back through the bias (Int8Tiles.hpp).

CORVANE_AVX2 void pack_int8(const PackSource& source, int group0, int group1, int panel0,
                            int panel1, std::int8_t* bytes, std::size_t panel_stride, float* groups,
                            int group_count) {
  const PackSource src = source;
  alignas(32) float values[kInt8Group * kPanelWidth];
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  const __m256i low_byte = _mm256_set1_epi32(0xff);
  for (int p = panel0; p < panel1; ++p) {
    const PanelColumns columns = panel_columns(src, p);
    for (int g = group0; g < group1; ++g) {
      float* group = groups + (static_cast<std::size_t>(p) * group_count + g) * 2 * kPanelWidth;
      std::int8_t* out = bytes + static_cast<std::size_t>(p) * panel_stride +
                         static_cast<std::size_t>(g) * kInt8Quads * 64;
      for (int h = 0; h < 2; ++h) {
        __m256 peak = _mm256_setzero_ps();
        for (int k = 0; k < kInt8Group; ++k) {
          const __m256 v = load_row(src, g * kInt8Group + k, columns, h);
          _mm256_store_ps(values + k * kPanelWidth + 8 * h, v);
          peak = _mm256_max_ps(peak, _mm256_and_ps(v, magnitude));
        }
        // A column of zeros gets scale 0 and values 0.
        const __m256 scale = _mm256_mul_ps(peak, _mm256_set1_ps(1.0f / 127.0f));
        const __m256 inverse = _mm256_and_ps(_mm256_div_ps(_mm256_set1_ps(127.0f), peak),
                                             _mm256_cmp_ps(peak, _mm256_setzero_ps(), _CMP_GT_OQ));
        __m256i total = _mm256_setzero_si256();
        for (int i = 0; i < kInt8Quads; ++i) {
          __m256i word = _mm256_setzero_si256();
#pragma GCC unroll 4
          for (int j = 0; j < 4; ++j) {
            // Rounded to nearest, ties to even (the default rounding), as pack_int8 rounds.
            const __m256i q = _mm256_cvtps_epi32(
                _mm256_mul_ps(_mm256_load_ps(values + (4 * i + j) * kPanelWidth + 8 * h), inverse));
            total = _mm256_add_epi32(total, q);
            word = _mm256_or_si256(word, _mm256_slli_epi32(_mm256_and_si256(q, low_byte), 8 * j));
          }
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 64 * i + 32 * h), word);
        }
        _mm256_storeu_ps(group + 8 * h, scale);
        _mm256_storeu_ps(group + kPanelWidth + 8 * h,
                         _mm256_mul_ps(scale, _mm256_cvtepi32_ps(total)));
      }
    }
  }
}

// The step of the integer products (Int8Loops256.hpp): a quad of weights centred on zero, its
// magnitudes and its signs, both converted once per chunk of a tile.
struct MaddProduct {
  static constexpr int kWeightOffset = 128;
  static constexpr int kForms = 2;  // the magnitudes, then the centred values
  struct Weights {
    __m256i magnitude, sign;
  };
  CORVANE_AVX2 static void convert(__m256i stored, __m256i* forms) {
    forms[1] = _mm256_xor_si256(stored, _mm256_set1_epi8(static_cast<char>(0x80)));
    forms[0] = _mm256_abs_epi8(forms[1]);
  }
  CORVANE_AVX2 static Weights weights(__m256i stored) {
    __m256i forms[kForms];
    convert(stored, forms);
    return Weights{forms[0], forms[1]};
  }
  template <int Rows>
  CORVANE_AVX2 static Weights weights(const Int8Rows<Rows, kForms>& w, int r, std::size_t at) {
    return Weights{_mm256_set1_epi32(load_unaligned<std::int32_t>(w.forms[r][0] + at)),
                   _mm256_set1_epi32(load_unaligned<std::int32_t>(w.forms[r][1] + at))};
  }
  CORVANE_AVX2 static __m256i add(__m256i sum, const Weights& w, __m256i x) {
    const __m256i pairs = _mm256_maddubs_epi16(w.magnitude, _mm256_sign_epi8(x, w.sign));
    return _mm256_add_epi32(sum, _mm256_madd_epi16(pairs, _mm256_set1_epi16(1)));
  }
};

// Three rows' sums of both halves of a panel, the activations, the weights' two forms and the
// products in flight take fifteen of the sixteen registers (with four rows the compiler keeps
// sums in memory): per quad of K, 2 loads and 3 broadcasts feed 6 steps.
using Avx2Int8 = Int8Panel256<3, MaddProduct>;

CORVANE_AVX2 void tile_int8(const MatrixRef& w, int row0, int rows, int group0, int group1,
                            const Int8Panels& x, int panels, const TileOutput& out) {
  tile_int8_by<Avx2Int8>(w, row0, rows, group0, group1, x, panels, out);
}

CORVANE_AVX2 void dot_rows_int8(const MatrixRef& w, int row0, int rows, const std::int8_t* x,
                                const float* x_scale, const float* x_sum, float* out) {
  dot_rows_int8_256<MaddProduct>(w, row0, rows, x, x_scale, x_sum, out);
}

}  // namespace

namespace avx2 {

CORVANE_AVX2 void load_scales(const std::uint8_t* p, ScalarKind kind, int count, float* out) {
  const std::size_t size = kind == ScalarKind::f32 ? 4 : 2;
  // Past the last group the row may end: a short chunk is copied first.
  alignas(32) std::uint8_t copy[16 * 4] = {};
  if (count < 16) {
    std::memcpy(copy, p, static_cast<std::size_t>(count) * size);
    p = copy;
  }
  for (int h = 0; h < 2; ++h) {
    const std::uint8_t* at = p + 8 * h * size;
    __m256 v;
    switch (kind) {
      case ScalarKind::bf16:
        v = _mm256_castsi256_ps(_mm256_slli_epi32(
            _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))), 16));
        break;
      case ScalarKind::f16:
        v = _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
        break;
      default:
        v = _mm256_loadu_ps(reinterpret_cast<const float*>(at));
        break;
    }
    _mm256_storeu_ps(out + 8 * h, v);
  }
}

CORVANE_AVX2 void store_row(const TileOutput& out, int r, float* c, const float* acc) {
  store_result(out, r, c, _mm256_loadu_ps(acc));
  store_result(out, r, c + 8, _mm256_loadu_ps(acc + 8));
}

}  // namespace avx2

// The compilers' processor checks (which also ask whether the system saves the AVX registers)
// know AVX2 and FMA; F16C only GCC's, so its bit is read from CPUID.
const KernelTable* avx2_kernels() {
  static const bool supported = [] {
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) return false;
    unsigned a = 0, b = 0, c = 0, d = 0;
    constexpr unsigned kF16c = 1u << 29;
    return __get_cpuid(1, &a, &b, &c, &d) && (c & kF16c) != 0;
  }();
  static const KernelTable table{"avx2",      kAvx2Rows, dequantize, pack,    tile,   dot_rows,
                                 exp_inplace, 0,         nullptr,    nullptr, nullptr};
  return supported ? &table : nullptr;
}

const KernelTable* avx2_int8_kernels() {
  static const KernelTable table{"avx2-int8", kAvx2Rows, dequantize,   pack,
                                 tile,        dot_rows,  exp_inplace,  Avx2Int8::kRows,
                                 pack_int8,   tile_int8, dot_rows_int8};
  return avx2_kernels() ? &table : nullptr;
}

}  // namespace corvane::ultra_runtime
