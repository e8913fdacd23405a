// The AVX-512 BF16 kernels, the same kernels with tiles on the AMX matrix unit, and with the
// integer path on AVX-512 VNNI. Only the functions in this file are compiled for those
// instruction sets (each by its target attribute, which both GCC and Clang honour), and they run
// only when the processor reports them, so the program still starts on processors without them.
#include <cpuid.h>
#include <immintrin.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "Bfloat16.hpp"
#include "DequantizeRows.hpp"
#include "Int8Tiles.hpp"
#include "Kernels.hpp"

// GCC 12's intrinsic headers start some conversions from _mm512_undefined_*(), which its
// optimiser then reports as possibly uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The instruction sets of the vector kernels, and those of the matrix unit's and the integer
// path's on top.
#define CORVANE_VECTOR_ISA "avx512f,avx512bw,avx512vl,avx512dq,avx512bf16,fma,f16c"
#define CORVANE_VECTOR __attribute__((target(CORVANE_VECTOR_ISA)))
#define CORVANE_MATRIX __attribute__((target(CORVANE_VECTOR_ISA ",amx-tile,amx-bf16")))
#define CORVANE_INTEGER __attribute__((target(CORVANE_VECTOR_ISA ",avx512vnni")))

namespace corvane::ultra_runtime {
namespace {

// Word order after converting rows a (low half) and b (high half): a0 b0 a1 b1 ...
alignas(64) constexpr std::uint16_t kInterleave[32] = {0,  16, 1,  17, 2,  18, 3,  19, 4,  20, 5,
                                                       21, 6,  22, 7,  23, 8,  24, 9,  25, 10, 26,
                                                       11, 27, 12, 28, 13, 29, 14, 30, 15, 31};

CORVANE_VECTOR inline void store_bf16_pair(std::uint16_t* dst, __m512 low, __m512 high) {
  _mm512_storeu_si512(dst, (__m512i)_mm512_cvtne2ps_pbh(high, low));
}

// 64 quantised values starting at src, w = scale * q + bias, as 64 bfloat16.
CORVANE_VECTOR inline void dequantize64(const std::uint8_t* src, __m512 scale, __m512 bias,
                                        std::uint16_t* dst) {
  const __m512i bytes = _mm512_loadu_si512(src);
  __m512 f[4];
  f[0] = _mm512_fmadd_ps(_mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm512_castsi512_si128(bytes))),
                         scale, bias);
  f[1] = _mm512_fmadd_ps(
      _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(bytes, 1))), scale, bias);
  f[2] = _mm512_fmadd_ps(
      _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(bytes, 2))), scale, bias);
  f[3] = _mm512_fmadd_ps(
      _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(bytes, 3))), scale, bias);
  store_bf16_pair(dst, f[0], f[1]);
  store_bf16_pair(dst + 32, f[2], f[3]);
}

// The blocks of the dequantisation (DequantizeRows.hpp).
struct Avx512Blocks {
  static constexpr int kQ8Width = 64;
  static constexpr int kWidth = 32;
  CORVANE_VECTOR static void q8(const std::uint8_t* q, float scale, float bias,
                                std::uint16_t* dst) {
    dequantize64(q, _mm512_set1_ps(scale), _mm512_set1_ps(bias), dst);
  }
  CORVANE_VECTOR static void f16(const std::uint8_t* src, std::uint16_t* dst) {
    const __m512 lo = _mm512_cvtph_ps(_mm256_loadu_si256((const __m256i*)src));
    const __m512 hi = _mm512_cvtph_ps(_mm256_loadu_si256((const __m256i*)(src + 32)));
    store_bf16_pair(dst, lo, hi);
  }
  CORVANE_VECTOR static void f32(const float* src, std::uint16_t* dst) {
    store_bf16_pair(dst, _mm512_loadu_ps(src), _mm512_loadu_ps(src + 16));
  }
};

CORVANE_VECTOR void dequantize(const MatrixRef& m, int row0, int rows, int col0, int cols,
                               std::uint16_t* dst, std::size_t ld) {
  dequantize_rows<Avx512Blocks>(m, row0, rows, col0, cols, dst, ld);
}

// The columns of panel p of a pack source: the first, which of the 16 lie inside X, and their
// normalisation.
struct PanelColumns {
  int m0;
  __mmask16 mask;
  __m512 mean, rstd;
};

CORVANE_VECTOR inline PanelColumns panel_columns(const PackSource& src, int p) {
  PanelColumns columns{p * kPanelWidth, 0, _mm512_setzero_ps(), _mm512_setzero_ps()};
  const int valid = std::clamp(src.cols - columns.m0, 0, kPanelWidth);
  columns.mask = static_cast<__mmask16>((1u << valid) - 1u);
  if (src.col_mean) {
    columns.mean = _mm512_maskz_loadu_ps(columns.mask, src.col_mean + columns.m0);
    columns.rstd = _mm512_maskz_loadu_ps(columns.mask, src.col_rstd + columns.m0);
  }
  return columns;
}

CORVANE_VECTOR inline __m512 load_row(const PackSource& s, int k, const PanelColumns& columns) {
  if (k >= s.rows) return _mm512_setzero_ps();
  __m512 v =
      _mm512_maskz_loadu_ps(columns.mask, s.x + static_cast<std::size_t>(k) * s.ld + columns.m0);
  if (s.col_mean) v = _mm512_mul_ps(_mm512_sub_ps(v, columns.mean), columns.rstd);
  if (s.row_scale) v = _mm512_mul_ps(v, _mm512_set1_ps(s.row_scale[k]));
  if (s.row_shift) v = _mm512_add_ps(v, _mm512_set1_ps(s.row_shift[k]));
  return _mm512_maskz_mov_ps(columns.mask, v);
}

// The packing kernels work on a copy of their source: their vector stores may alias anything,
// so through the caller's reference every row would reload the source's fields.
CORVANE_VECTOR void pack(const PackSource& source, int k0, int k1, int panel0, int panel1,
                         std::uint16_t* xp, std::size_t panel_stride) {
  const PackSource src = source;
  const __m512i index = _mm512_loadu_si512(kInterleave);
  for (int p = panel0; p < panel1; ++p) {
    const PanelColumns columns = panel_columns(src, p);
    std::uint16_t* panel = xp + static_cast<std::size_t>(p) * panel_stride;
    for (int k = k0; k < k1; k += 2) {
      const __m512 a = load_row(src, k, columns);
      const __m512 b = load_row(src, k + 1, columns);
      const __m512i words = (__m512i)_mm512_cvtne2ps_pbh(b, a);
      _mm512_storeu_si512(panel + static_cast<std::size_t>(k / 2) * 2 * kPanelWidth,
                          _mm512_permutexvar_epi16(index, words));
    }
  }
}

// exp(x) for x in [-88, 88]: 2^n * p(r) with n = round(x / ln 2) and a degree-6 polynomial on
// the reduced argument r = x - n ln 2 (|r| <= ln 2 / 2), ln 2 split in two for the reduction.
CORVANE_VECTOR inline __m512 exp512(__m512 x) {
  x = _mm512_max_ps(_mm512_min_ps(x, _mm512_set1_ps(88.0f)), _mm512_set1_ps(-88.0f));
  const __m512 n = _mm512_roundscale_ps(_mm512_mul_ps(x, _mm512_set1_ps(1.44269504088896341f)),
                                        _MM_FROUND_TO_NEAREST_INT);
  __m512 r = _mm512_fnmadd_ps(n, _mm512_set1_ps(0.693145751953125f), x);
  r = _mm512_fnmadd_ps(n, _mm512_set1_ps(1.428606765330187e-06f), r);
  __m512 p = _mm512_set1_ps(1.0f / 720.0f);
  p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(1.0f / 120.0f));
  p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(1.0f / 24.0f));
  p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(1.0f / 6.0f));
  p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(0.5f));
  p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(1.0f));
  p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(1.0f));
  return _mm512_scalef_ps(p, n);
}

CORVANE_VECTOR inline __m512 activate(__m512 v, Activation act) {
  switch (act) {
    case Activation::none:
      return v;
    case Activation::relu:
      return _mm512_max_ps(v, _mm512_setzero_ps());
    case Activation::silu:
      return _mm512_div_ps(
          v, _mm512_add_ps(_mm512_set1_ps(1.0f), exp512(_mm512_sub_ps(_mm512_setzero_ps(), v))));
  }
  return v;
}

CORVANE_VECTOR void exp_inplace(float* x, std::size_t n) {
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) _mm512_storeu_ps(x + i, exp512(_mm512_loadu_ps(x + i)));
  if (i < n) {
    const __mmask16 mask = static_cast<__mmask16>((1u << (n - i)) - 1u);
    _mm512_mask_storeu_ps(x + i, mask, exp512(_mm512_maskz_loadu_ps(mask, x + i)));
  }
}

// Row r of a tile's result, 16 columns at c, from the sums `acc` of its block of K.
CORVANE_VECTOR inline void store_result(const TileOutput& out, int r, float* c, __m512 acc) {
  const __m512 bias = _mm512_set1_ps((out.first && out.bias) ? out.bias[r] : 0.0f);
  if (out.residual_scale != 0.0f) {
    _mm512_storeu_ps(c, _mm512_fmadd_ps(_mm512_set1_ps(out.residual_scale),
                                        _mm512_add_ps(acc, bias), _mm512_loadu_ps(c)));
  } else {
    __m512 value = out.first ? _mm512_add_ps(acc, bias) : _mm512_add_ps(_mm512_loadu_ps(c), acc);
    if (out.last) value = activate(value, out.act);
    _mm512_storeu_ps(c, value);
  }
}

template <int V>
CORVANE_VECTOR inline void tile_panels(const std::uint16_t* w, std::size_t ldw, int rows,
                                       const std::uint16_t* xp, std::size_t panel_stride, int pairs,
                                       const TileOutput& out, int panel_offset) {
  __m512 acc[kTileRows][V];
#pragma GCC unroll 8
  for (int r = 0; r < kTileRows; ++r) {
#pragma GCC unroll 3
    for (int v = 0; v < V; ++v) acc[r][v] = _mm512_setzero_ps();
  }
  const std::uint16_t* x[V];
  for (int v = 0; v < V; ++v) x[v] = xp + static_cast<std::size_t>(v) * panel_stride;
  for (int i = 0; i < pairs; ++i) {
    __m512bh xv[V];
#pragma GCC unroll 3
    for (int v = 0; v < V; ++v) {
      xv[v] = (__m512bh)_mm512_loadu_si512(x[v] + static_cast<std::size_t>(i) * 2 * kPanelWidth);
    }
#pragma GCC unroll 8
    for (int r = 0; r < kTileRows; ++r) {
      std::uint32_t pair;
      std::memcpy(&pair, w + static_cast<std::size_t>(r) * ldw + 2 * static_cast<std::size_t>(i),
                  4);
      const __m512bh wv = (__m512bh)_mm512_set1_epi32(static_cast<int>(pair));
#pragma GCC unroll 3
      for (int v = 0; v < V; ++v) acc[r][v] = _mm512_dpbf16_ps(acc[r][v], wv, xv[v]);
    }
  }
  for (int r = 0; r < rows; ++r) {
    float* c = out.c + static_cast<std::size_t>(r) * out.ldc +
               static_cast<std::size_t>(panel_offset) * kPanelWidth;
    for (int v = 0; v < V; ++v) store_result(out, r, c + v * kPanelWidth, acc[r][v]);
  }
}

CORVANE_VECTOR void tile(const std::uint16_t* w, std::size_t ldw, int rows, const std::uint16_t* xp,
                         std::size_t panel_stride, int panels, int pairs, const TileOutput& out,
                         const DequantizeJob& next) {
  if (next.m) dequantize(*next.m, next.row0, next.rows, next.col0, next.cols, next.dst, next.ld);
  int p = 0;
  for (; p + 3 <= panels; p += 3) {
    tile_panels<3>(w, ldw, rows, xp + p * panel_stride, panel_stride, pairs, out, p);
  }
  if (panels - p == 2) {
    tile_panels<2>(w, ldw, rows, xp + p * panel_stride, panel_stride, pairs, out, p);
  } else if (panels - p == 1) {
    tile_panels<1>(w, ldw, rows, xp + p * panel_stride, panel_stride, pairs, out, p);
  }
}

// The AMX tiles. A tile register holds 16 rows of 64 bytes: 16 rows of W by 32 values of K, 16
// row pairs of one packed panel (exactly the panel layout), or 16 x 16 float32 sums. A call
// covers 32 rows of W as two row tiles against two panels at a time, four sums in flight; the
// pairs of K beyond the last whole step of 16 are added with the vector instructions.
constexpr int kAmxRows = 32;
constexpr int kAmxPairs = 16;  // pairs of K per step

struct alignas(64) TileConfig {
  std::uint8_t palette = 1;
  std::uint8_t start_row = 0;
  std::uint8_t reserved[14] = {};
  std::uint16_t bytes_per_row[16] = {};
  std::uint8_t rows[16] = {};
};

// The tile shapes are per thread: set them once on every thread that runs a tile.
CORVANE_MATRIX inline void configure_tiles() {
  thread_local bool configured = false;
  if (configured) return;
  TileConfig config;
  for (int t = 0; t < 8; ++t) {
    config.bytes_per_row[t] = 64;
    config.rows[t] = 16;
  }
  _tile_loadconfig(&config);
  configured = true;
}

// Sums of 32 rows of W by `V` panels (1 or 2) into acc (32 rows of 32 floats). Registers: sums
// 0-3 (row tile, panel) = 0 (0,0), 1 (0,1), 2 (1,0), 3 (1,1); W in 4 and 5; panels in 6 and 7.
template <int V, typename Between>
CORVANE_MATRIX inline void amx_sums(const std::uint16_t* w, std::size_t ldw, bool second_rows,
                                    const std::uint16_t* xp, std::size_t panel_stride, int steps,
                                    float* acc, Between&& between) {
  const std::size_t w_stride = 2 * ldw;
  const std::uint16_t* w1 = w + kAmxRows / 2 * ldw;
  _tile_zero(0);
  _tile_zero(1);
  _tile_zero(2);
  _tile_zero(3);
  for (int s = 0; s < steps; ++s) {
    const std::size_t k = static_cast<std::size_t>(s) * 2 * kAmxPairs;
    const std::size_t pair = static_cast<std::size_t>(s) * kAmxPairs * 2 * kPanelWidth;
    _tile_loadd(4, w + k, w_stride);
    _tile_loadd(6, xp + pair, 64);
    _tile_dpbf16ps(0, 4, 6);
    if (second_rows) {
      _tile_loadd(5, w1 + k, w_stride);
      _tile_dpbf16ps(2, 5, 6);
    }
    if constexpr (V == 2) {
      _tile_loadd(7, xp + panel_stride + pair, 64);
      _tile_dpbf16ps(1, 4, 7);
      if (second_rows) _tile_dpbf16ps(3, 5, 7);
    }
    between();
  }
  constexpr std::size_t ld = 2 * kPanelWidth * sizeof(float);
  _tile_stored(0, acc, ld);
  _tile_stored(1, acc + kPanelWidth, ld);
  _tile_stored(2, acc + kAmxRows / 2 * 2 * kPanelWidth, ld);
  _tile_stored(3, acc + kAmxRows / 2 * 2 * kPanelWidth + kPanelWidth, ld);
}

CORVANE_MATRIX void tile_amx(const std::uint16_t* w, std::size_t ldw, int rows,
                             const std::uint16_t* xp, std::size_t panel_stride, int panels,
                             int pairs, const TileOutput& out, const DequantizeJob& next) {
  configure_tiles();
  const int steps = pairs / kAmxPairs;
  const bool second_rows = rows > kAmxRows / 2;
  alignas(64) float acc[kAmxRows * 2 * kPanelWidth];
  // The next tile's rows, spread evenly over the steps of this one; what is left after the last
  // step is done at the end.
  const int job_rows = next.m ? next.rows : 0;
  const int total_steps = (panels + 1) / 2 * steps;
  const int rows_per_step = total_steps > 0 ? (job_rows + total_steps - 1) / total_steps : 0;
  int done = 0;
  auto between = [&] {
    for (int r = 0; r < rows_per_step && done < job_rows; ++r, ++done) {
      dequantize(*next.m, next.row0 + done, 1, next.col0, next.cols,
                 next.dst + static_cast<std::size_t>(done) * next.ld, next.ld);
    }
  };
  for (int p = 0; p < panels; p += 2) {
    const int count = std::min(2, panels - p);
    const std::uint16_t* x = xp + static_cast<std::size_t>(p) * panel_stride;
    if (count == 2) {
      amx_sums<2>(w, ldw, second_rows, x, panel_stride, steps, acc, between);
    } else {
      amx_sums<1>(w, ldw, second_rows, x, panel_stride, steps, acc, between);
    }
    for (int r = 0; r < rows; ++r) {
      float* sums = acc + static_cast<std::size_t>(r) * 2 * kPanelWidth;
      __m512 a[2] = {_mm512_load_ps(sums), _mm512_load_ps(sums + kPanelWidth)};
      for (int i = steps * kAmxPairs; i < pairs; ++i) {
        std::uint32_t pair;
        std::memcpy(&pair, w + static_cast<std::size_t>(r) * ldw + 2 * static_cast<std::size_t>(i),
                    4);
        const __m512bh wv = (__m512bh)_mm512_set1_epi32(static_cast<int>(pair));
        for (int v = 0; v < count; ++v) {
          const auto* xv = x + static_cast<std::size_t>(v) * panel_stride +
                           static_cast<std::size_t>(i) * 2 * kPanelWidth;
          a[v] = _mm512_dpbf16_ps(a[v], wv, (__m512bh)_mm512_loadu_si512(xv));
        }
      }
      float* c =
          out.c + static_cast<std::size_t>(r) * out.ldc + static_cast<std::size_t>(p) * kPanelWidth;
      for (int v = 0; v < count; ++v) store_result(out, r, c + v * kPanelWidth, a[v]);
    }
  }
  if (done < job_rows) {
    dequantize(*next.m, next.row0 + done, job_rows - done, next.col0, next.cols,
               next.dst + static_cast<std::size_t>(done) * next.ld, next.ld);
  }
}

CORVANE_VECTOR void dot_rows(const std::uint16_t* w, std::size_t ldw, int rows,
                             const std::uint16_t* x, int pairs, float* out) {
  const int full = pairs / 16;
  const int rest = pairs % 16;
  const __mmask16 tail = static_cast<__mmask16>((1u << rest) - 1u);
  for (int r = 0; r < rows; ++r) {
    const std::uint16_t* wr = w + static_cast<std::size_t>(r) * ldw;
    __m512 acc0 = _mm512_setzero_ps(), acc1 = _mm512_setzero_ps();
    int i = 0;
    for (; i + 1 < full; i += 2) {
      acc0 = _mm512_dpbf16_ps(acc0, (__m512bh)_mm512_loadu_si512(wr + 32 * i),
                              (__m512bh)_mm512_loadu_si512(x + 32 * i));
      acc1 = _mm512_dpbf16_ps(acc1, (__m512bh)_mm512_loadu_si512(wr + 32 * i + 32),
                              (__m512bh)_mm512_loadu_si512(x + 32 * i + 32));
    }
    if (i < full) {
      acc0 = _mm512_dpbf16_ps(acc0, (__m512bh)_mm512_loadu_si512(wr + 32 * i),
                              (__m512bh)_mm512_loadu_si512(x + 32 * i));
      ++i;
    }
    if (rest) {
      acc1 = _mm512_dpbf16_ps(acc1, (__m512bh)_mm512_maskz_loadu_epi32(tail, wr + 32 * i),
                              (__m512bh)_mm512_maskz_loadu_epi32(tail, x + 32 * i));
    }
    out[r] = _mm512_reduce_add_ps(_mm512_add_ps(acc0, acc1));
  }
}

// The integer path (Kernels.hpp).

CORVANE_INTEGER void pack_int8(const PackSource& source, int group0, int group1, int panel0,
                               int panel1, std::int8_t* bytes, std::size_t panel_stride,
                               float* groups, int group_count) {
  const PackSource src = source;
  alignas(64) float values[kInt8Group * kPanelWidth];
  const __m512i low_byte = _mm512_set1_epi32(0xff);
  for (int p = panel0; p < panel1; ++p) {
    const PanelColumns columns = panel_columns(src, p);
    for (int g = group0; g < group1; ++g) {
      __m512 peak = _mm512_setzero_ps();
      for (int k = 0; k < kInt8Group; ++k) {
        const __m512 v = load_row(src, g * kInt8Group + k, columns);
        _mm512_store_ps(values + k * kPanelWidth, v);
        peak = _mm512_max_ps(peak, _mm512_abs_ps(v));
      }
      // A column of zeros gets scale 0 and values 0.
      const __m512 scale = _mm512_mul_ps(peak, _mm512_set1_ps(1.0f / 127.0f));
      const __m512 inverse = _mm512_maskz_div_ps(
          _mm512_cmp_ps_mask(peak, _mm512_setzero_ps(), _CMP_GT_OQ), _mm512_set1_ps(127.0f), peak);
      __m512i total = _mm512_setzero_si512();
      std::int8_t* out = bytes + static_cast<std::size_t>(p) * panel_stride +
                         static_cast<std::size_t>(g) * kInt8Quads * 64;
      for (int i = 0; i < kInt8Quads; ++i) {
        __m512i word = _mm512_setzero_si512();
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
          const __m512i q = _mm512_cvt_roundps_epi32(
              _mm512_mul_ps(_mm512_load_ps(values + (4 * i + j) * kPanelWidth), inverse),
              _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
          total = _mm512_add_epi32(total, q);
          word = _mm512_or_si512(word, _mm512_slli_epi32(_mm512_and_si512(q, low_byte), 8 * j));
        }
        _mm512_storeu_si512(out + 64 * i, word);
      }
      float* group = groups + (static_cast<std::size_t>(p) * group_count + g) * 2 * kPanelWidth;
      _mm512_storeu_ps(group, scale);
      _mm512_storeu_ps(group + kPanelWidth, _mm512_mul_ps(scale, _mm512_cvtepi32_ps(total)));
    }
  }
}

constexpr int kInt8Rows = 4;  // rows of W per integer tile

// `count` (at most 16) stored scalars from p as float32, the rest zero.
CORVANE_INTEGER inline __m512 load_scales(const std::uint8_t* p, ScalarKind kind, int count) {
  const auto mask = static_cast<__mmask16>((1u << count) - 1u);
  switch (kind) {
    case ScalarKind::bf16:
      return _mm512_castsi512_ps(
          _mm512_slli_epi32(_mm512_cvtepu16_epi32(_mm256_maskz_loadu_epi16(mask, p)), 16));
    case ScalarKind::f16:
      return _mm512_cvtph_ps(_mm256_maskz_loadu_epi16(mask, p));
    case ScalarKind::f32:
      return _mm512_maskz_loadu_ps(mask, p);
  }
  return _mm512_setzero_ps();
}

// The tile's rows against V panels over the `groups` groups of a chunk: each group's sums in
// 32-bit integers, then scaled and added in float32.
template <int V>
CORVANE_INTEGER inline void int8_panels(const Int8Rows<kInt8Rows>& w, int groups,
                                        const std::int8_t* x, std::size_t panel_stride,
                                        const float* group_data, std::size_t group_stride, int rows,
                                        const TileOutput& out, int panel_offset) {
  __m512 acc[kInt8Rows][V];
#pragma GCC unroll 4
  for (int r = 0; r < kInt8Rows; ++r) {
#pragma GCC unroll 3
    for (int v = 0; v < V; ++v) acc[r][v] = _mm512_setzero_ps();
  }
  for (int g = 0; g < groups; ++g) {
    __m512i sums[kInt8Rows][V];
#pragma GCC unroll 4
    for (int r = 0; r < kInt8Rows; ++r) {
#pragma GCC unroll 3
      for (int v = 0; v < V; ++v) sums[r][v] = _mm512_setzero_si512();
    }
    const std::int8_t* xg = x + static_cast<std::size_t>(g) * kInt8Quads * 64;
#pragma GCC unroll 4
    for (int q = 0; q < kInt8Quads; ++q) {
      __m512i xv[V];
#pragma GCC unroll 3
      for (int v = 0; v < V; ++v) {
        xv[v] = _mm512_loadu_si512(xg + static_cast<std::size_t>(v) * panel_stride + 64 * q);
      }
#pragma GCC unroll 4
      for (int r = 0; r < kInt8Rows; ++r) {
        const __m512i wv = _mm512_set1_epi32(load_unaligned<std::int32_t>(
            w.data[r] + static_cast<std::size_t>(g) * kInt8Group + 4 * q));
#pragma GCC unroll 3
        for (int v = 0; v < V; ++v) sums[r][v] = _mm512_dpbusd_epi32(sums[r][v], wv, xv[v]);
      }
    }
#pragma GCC unroll 3
    for (int v = 0; v < V; ++v) {
      const float* data = group_data + static_cast<std::size_t>(v) * group_stride +
                          static_cast<std::size_t>(g) * 2 * kPanelWidth;
      const __m512 a = _mm512_loadu_ps(data);
      const __m512 sum_x = _mm512_loadu_ps(data + kPanelWidth);
#pragma GCC unroll 4
      for (int r = 0; r < kInt8Rows; ++r) {
        const __m512 scaled = _mm512_mul_ps(_mm512_cvtepi32_ps(sums[r][v]), a);
        acc[r][v] = _mm512_fmadd_ps(scaled, _mm512_set1_ps(w.scale[r][g]), acc[r][v]);
        acc[r][v] = _mm512_fmadd_ps(sum_x, _mm512_set1_ps(w.bias[r][g]), acc[r][v]);
      }
    }
  }
  for (int r = 0; r < rows; ++r) {
    float* c = out.c + static_cast<std::size_t>(r) * out.ldc +
               static_cast<std::size_t>(panel_offset) * kPanelWidth;
    for (int v = 0; v < V; ++v) store_result(out, r, c + v * kPanelWidth, acc[r][v]);
  }
}

// Four rows against four panels over the groups of a chunk, written out in assembly. Per quad of
// K it loads 4 activation vectors and broadcasts 4 weight quads for 16 dot products (the
// intrinsic tile of three panels: 7 for 12); per group its epilogue loads each panel's scales
// and sums and each row's scale and bias once into registers, and reads and writes the 16
// float32 sums, which lie in the first-level cache. Loads bound this loop beside the dot
// products, and GCC keeps no more than about a dozen sums of an intrinsic loop in registers
// (the rest go to the stack and back in every step), hence the registers named here. The
// epilogue's operations and their order are int8_panels', so the results are the same to the
// bit. Registers: sum 4r + v (row r, panel v) in zmm0-15; panel v's activations in zmm16 + v,
// after the loop its sums of dequantised values; its scales in zmm22 + v; the weights in zmm20
// and zmm21; row r's scale and bias in zmm26 and zmm27; the float32 sums in zmm28-31.
// One instruction a line.
// clang-format off
#define CORVANE_Q_ROW(q, r, z, s0, s1, s2, s3)        \
  "vpbroadcastd 4*" #q "(%[w" #r "]), %%zmm" #z "\n\t" \
  "vpdpbusd %%zmm16, %%zmm" #z ", %%zmm" #s0 "\n\t"    \
  "vpdpbusd %%zmm17, %%zmm" #z ", %%zmm" #s1 "\n\t"    \
  "vpdpbusd %%zmm18, %%zmm" #z ", %%zmm" #s2 "\n\t"    \
  "vpdpbusd %%zmm19, %%zmm" #z ", %%zmm" #s3 "\n\t"
#define CORVANE_Q(q)                               \
  "vmovdqu64 64*" #q "(%[x]), %%zmm16\n\t"         \
  "vmovdqu64 64*" #q "(%[x],%[ps],1), %%zmm17\n\t" \
  "vmovdqu64 64*" #q "(%[x],%[ps],2), %%zmm18\n\t" \
  "vmovdqu64 64*" #q "(%[x3]), %%zmm19\n\t"        \
  CORVANE_Q_ROW(q, 0, 20, 0, 1, 2, 3)              \
  CORVANE_Q_ROW(q, 1, 21, 4, 5, 6, 7)              \
  CORVANE_Q_ROW(q, 2, 20, 8, 9, 10, 11)            \
  CORVANE_Q_ROW(q, 3, 21, 12, 13, 14, 15)
// Sum s of a panel (its scales in zmm a, its sums of dequantised values in zmm x) into the
// float32 sums at 64 * s of acc, through zmm t: acc += (float(s) * scales) * scale + sums * bias.
#define CORVANE_E(s, a, x, t)                          \
  "vcvtdq2ps %%zmm" #s ", %%zmm" #s "\n\t"             \
  "vmulps %%zmm" #a ", %%zmm" #s ", %%zmm" #s "\n\t"   \
  "vmovaps 64*" #s "(%[acc]), %%zmm" #t "\n\t"         \
  "vfmadd231ps %%zmm26, %%zmm" #s ", %%zmm" #t "\n\t"  \
  "vfmadd231ps %%zmm27, %%zmm" #x ", %%zmm" #t "\n\t"  \
  "vmovaps %%zmm" #t ", 64*" #s "(%[acc])\n\t"
// Row r: its scale and bias (Int8Rows: the bias 4 rows of 16 floats after the scale), then its
// four sums.
#define CORVANE_E_ROW(r, s0, s1, s2, s3)              \
  "vbroadcastss 64*" #r "(%[scale]), %%zmm26\n\t"     \
  "vbroadcastss 256+64*" #r "(%[scale]), %%zmm27\n\t" \
  CORVANE_E(s0, 22, 16, 28)                           \
  CORVANE_E(s1, 23, 17, 29)                           \
  CORVANE_E(s2, 24, 18, 30)                           \
  CORVANE_E(s3, 25, 19, 31)
// clang-format on

CORVANE_INTEGER inline void int8_panels_4x4(const Int8Rows<kInt8Rows>& w, int groups,
                                            const std::int8_t* x, std::size_t panel_stride,
                                            const float* group_data, std::size_t group_stride,
                                            int rows, const TileOutput& out, int panel_offset) {
  // The assembly's offsets: a row's scales are 64 bytes apart, the biases 256 after the scales.
  static_assert(kInt8Rows == 4 && kInt8ChunkGroups * sizeof(float) == 64);
  static_assert(offsetof(Int8Rows<kInt8Rows>, bias) ==
                offsetof(Int8Rows<kInt8Rows>, scale) + 4 * kInt8ChunkGroups * sizeof(float));
  alignas(64) float acc[kInt8Rows * 4][kPanelWidth] = {};
  const std::size_t data_stride = group_stride * sizeof(float);
  for (int g = 0; g < groups; ++g) {
    const std::size_t at = static_cast<std::size_t>(g) * kInt8Group;
    const std::int8_t* xg = x + static_cast<std::size_t>(g) * kInt8Quads * 64;
    const float* data = group_data + static_cast<std::size_t>(g) * 2 * kPanelWidth;
    // clang-format off
    __asm__ volatile(
        "vpxord %%zmm0, %%zmm0, %%zmm0\n\t"
        "vpxord %%zmm1, %%zmm1, %%zmm1\n\t"
        "vpxord %%zmm2, %%zmm2, %%zmm2\n\t"
        "vpxord %%zmm3, %%zmm3, %%zmm3\n\t"
        "vpxord %%zmm4, %%zmm4, %%zmm4\n\t"
        "vpxord %%zmm5, %%zmm5, %%zmm5\n\t"
        "vpxord %%zmm6, %%zmm6, %%zmm6\n\t"
        "vpxord %%zmm7, %%zmm7, %%zmm7\n\t"
        "vpxord %%zmm8, %%zmm8, %%zmm8\n\t"
        "vpxord %%zmm9, %%zmm9, %%zmm9\n\t"
        "vpxord %%zmm10, %%zmm10, %%zmm10\n\t"
        "vpxord %%zmm11, %%zmm11, %%zmm11\n\t"
        "vpxord %%zmm12, %%zmm12, %%zmm12\n\t"
        "vpxord %%zmm13, %%zmm13, %%zmm13\n\t"
        "vpxord %%zmm14, %%zmm14, %%zmm14\n\t"
        "vpxord %%zmm15, %%zmm15, %%zmm15\n\t"
        CORVANE_Q(0) CORVANE_Q(1) CORVANE_Q(2) CORVANE_Q(3)
        CORVANE_Q(4) CORVANE_Q(5) CORVANE_Q(6) CORVANE_Q(7)
        CORVANE_Q(8) CORVANE_Q(9) CORVANE_Q(10) CORVANE_Q(11)
        CORVANE_Q(12) CORVANE_Q(13) CORVANE_Q(14) CORVANE_Q(15)
        "vmovups 64(%[d]), %%zmm16\n\t"
        "vmovups 64(%[d],%[ds],1), %%zmm17\n\t"
        "vmovups 64(%[d],%[ds],2), %%zmm18\n\t"
        "vmovups 64(%[d3]), %%zmm19\n\t"
        "vmovups (%[d]), %%zmm22\n\t"
        "vmovups (%[d],%[ds],1), %%zmm23\n\t"
        "vmovups (%[d],%[ds],2), %%zmm24\n\t"
        "vmovups (%[d3]), %%zmm25\n\t"
        CORVANE_E_ROW(0, 0, 1, 2, 3)
        CORVANE_E_ROW(1, 4, 5, 6, 7)
        CORVANE_E_ROW(2, 8, 9, 10, 11)
        CORVANE_E_ROW(3, 12, 13, 14, 15)
        :
        : [w0] "r"(w.data[0] + at), [w1] "r"(w.data[1] + at), [w2] "r"(w.data[2] + at),
          [w3] "r"(w.data[3] + at), [x] "r"(xg), [x3] "r"(xg + 3 * panel_stride),
          [ps] "r"(panel_stride), [d] "r"(data), [d3] "r"(data + 3 * group_stride),
          [ds] "r"(data_stride), [scale] "r"(&w.scale[0][g]), [acc] "r"(&acc[0][0])
        : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9",
          "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "xmm16", "xmm17", "xmm18",
          "xmm19", "xmm20", "xmm21", "xmm22", "xmm23", "xmm24", "xmm25", "xmm26", "xmm27",
          "xmm28", "xmm29", "xmm30", "xmm31", "memory");
    // clang-format on
  }
  for (int r = 0; r < rows; ++r) {
    float* c = out.c + static_cast<std::size_t>(r) * out.ldc +
               static_cast<std::size_t>(panel_offset) * kPanelWidth;
    for (int v = 0; v < 4; ++v) {
      store_result(out, r, c + v * kPanelWidth, _mm512_load_ps(acc[r * 4 + v]));
    }
  }
}

#undef CORVANE_E_ROW
#undef CORVANE_E
#undef CORVANE_Q
#undef CORVANE_Q_ROW

// The walk of Int8Tiles.hpp over these: four rows against four panels at a time, the stored
// weights as the unsigned operand as they are; the last one to three panels of an operand go by
// the intrinsic loop, which keeps its float32 sums in registers.
struct Avx512Int8 {
  static constexpr int kRows = kInt8Rows;
  static constexpr int kPanels = 4;
  static constexpr int kWeightOffset = 0;
  static constexpr int kForms = 0;
  CORVANE_INTEGER static void scales(const std::uint8_t* p, ScalarKind kind, int count,
                                     float* out) {
    _mm512_storeu_ps(out, load_scales(p, kind, count));
  }
  template <int V>
  CORVANE_INTEGER static void run(const Int8Rows<kRows>& w, int groups, const std::int8_t* x,
                                  std::size_t panel_stride, const float* group_data,
                                  std::size_t group_stride, int rows, const TileOutput& out,
                                  int panel_offset) {
    if constexpr (V == 4) {
      int8_panels_4x4(w, groups, x, panel_stride, group_data, group_stride, rows, out,
                      panel_offset);
    } else {
      int8_panels<V>(w, groups, x, panel_stride, group_data, group_stride, rows, out, panel_offset);
    }
  }
};

CORVANE_INTEGER void tile_int8(const MatrixRef& w, int row0, int rows, int group0, int group1,
                               const Int8Panels& x, int panels, const TileOutput& out) {
  tile_int8_by<Avx512Int8>(w, row0, rows, group0, group1, x, panels, out);
}

// Each row's groups: the 64 products of a group summed in 32-bit integers in 16 lanes of four,
// then scaled in float32 lane by lane (a lane's sum is exact in float32), the bias term apart.
CORVANE_INTEGER void dot_rows_int8(const MatrixRef& w, int row0, int rows, const std::int8_t* x,
                                   const float* x_scale, const float* x_sum, float* out) {
  const int groups = w.cols / kInt8Group;
  const std::size_t scale_size = w.scale_kind == ScalarKind::f32 ? 4 : 2;
  for (int r = 0; r < rows; ++r) {
    const auto row = static_cast<std::size_t>(row0 + r);
    const std::uint8_t* data = w.data + row * w.row_bytes;
    const std::uint8_t* scales = w.scales + row * w.scale_row_bytes;
    const std::uint8_t* biases = w.biases + row * w.scale_row_bytes;
    __m512 acc = _mm512_setzero_ps();
    float bias_part = 0.0f;
    for (int g = 0; g < groups; ++g) {
      const __m512i sums =
          _mm512_dpbusd_epi32(_mm512_setzero_si512(),
                              _mm512_loadu_si512(data + static_cast<std::size_t>(g) * kInt8Group),
                              _mm512_loadu_si512(x + static_cast<std::size_t>(g) * kInt8Group));
      const float scale = load_scalar(scales + g * scale_size, w.scale_kind) * x_scale[g];
      acc = _mm512_fmadd_ps(_mm512_cvtepi32_ps(sums), _mm512_set1_ps(scale), acc);
      bias_part += load_scalar(biases + g * scale_size, w.scale_kind) * x_sum[g];
    }
    out[r] = _mm512_reduce_add_ps(acc) + bias_part;
  }
}

}  // namespace

const KernelTable* avx512_kernels() {
  static const bool supported =
      __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
      __builtin_cpu_supports("avx512bf16");
  static const KernelTable table{"avx512-bf16", kTileRows, dequantize, pack,    tile,   dot_rows,
                                 exp_inplace,   0,         nullptr,    nullptr, nullptr};
  return supported ? &table : nullptr;
}

const KernelTable* int8_kernels() {
  static const bool supported = avx512_kernels() && __builtin_cpu_supports("avx512vnni");
  static const KernelTable table{"avx512-int8", kTileRows, dequantize,   pack,
                                 tile,          dot_rows,  exp_inplace,  kInt8Rows,
                                 pack_int8,     tile_int8, dot_rows_int8};
  return supported ? &table : nullptr;
}

// The processor must report AMX and the system must grant this process the tile state (Linux
// asks for that once per process; it refuses where the kernel or the virtual machine lacks it).
const KernelTable* amx_kernels() {
  static const bool supported = [] {
    if (!avx512_kernels()) return false;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    constexpr unsigned kAmxBf16 = 1u << 22, kAmxTile = 1u << 24;
    if ((d & kAmxBf16) == 0 || (d & kAmxTile) == 0) return false;
    constexpr long kRequestPermission = 0x1023;  // ARCH_REQ_XCOMP_PERM
    constexpr long kTileData = 18;               // XFEATURE_XTILEDATA
    return syscall(SYS_arch_prctl, kRequestPermission, kTileData) == 0;
  }();
  static const KernelTable table{"amx-bf16",  kAmxRows, dequantize, pack,    tile_amx, dot_rows,
                                 exp_inplace, 0,        nullptr,    nullptr, nullptr};
  return supported ? &table : nullptr;
}

}  // namespace corvane::ultra_runtime

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
