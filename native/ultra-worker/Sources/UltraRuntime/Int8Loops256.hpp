// The integer tile and the integer matrix-vector rows of the 256-bit tables (AVX2 and AVX-VNNI),
// apart from the step that adds a quad of byte products into 32-bit sums, which each table's
// `Product` gives:
//   Product::Weights                the form of a broadcast weight quad that `add` takes
//   Product::kForms                 how many converted copies of a tile's weights it takes
//                                   (Int8Rows), converted once per chunk by `convert`
//   Product::convert(__m256i w, __m256i* forms)
//                                   those copies of 32 stored weight bytes w (where kForms > 0)
//   Product::weights(const Int8Rows<Rows, kForms>& w, int r, std::size_t at)
//                                   the quad of row r at byte `at` of its chunk, broadcast
//   Product::weights(__m256i w)     the same form of 32 stored weight bytes, as they lie
//   Product::add(__m256i sum, const Weights& w, __m256i x)
//                                   sum + the products of w with the signed activation quads x
//   Product::kWeightOffset          what the step takes off each stored weight (Int8Tiles.hpp)
// The includer defines CORVANE_INT8_256, the target attribute of its instruction sets, and these
// functions are compiled with it; they have internal linkage, one copy per including file.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "Int8Tiles.hpp"
#include "Kernels.hpp"
#include "KernelsAvx2.hpp"

#ifndef CORVANE_INT8_256
#error "define CORVANE_INT8_256 to the including file's target attribute"
#endif

namespace corvane::ultra_runtime {
namespace {

// The tile's `Rows` rows against one panel of 16 columns (two vectors of 8): the rows' sums of
// both halves stay in registers over a group, the groups' float32 sums lie in memory, read and
// written once per group.
template <int Rows, class Product>
struct Int8Panel256 {
  static constexpr int kRows = Rows;
  static constexpr int kPanels = 1;
  static constexpr int kWeightOffset = Product::kWeightOffset;
  static constexpr int kForms = Product::kForms;
  CORVANE_INT8_256 static void prepare(Int8Rows<Rows, kForms>& w, int groups) {
    for (int r = 0; r < Rows; ++r) {
      for (int i = 0; i < groups * kInt8Group; i += 32) {
        __m256i forms[kForms > 0 ? kForms : 1];
        Product::convert(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(w.data[r] + i)),
                         forms);
        for (int f = 0; f < kForms; ++f) {
          _mm256_store_si256(reinterpret_cast<__m256i*>(w.forms[r][f] + i), forms[f]);
        }
      }
    }
  }
  static void scales(const std::uint8_t* p, ScalarKind kind, int count, float* out) {
    avx2::load_scales(p, kind, count, out);
  }
  template <int V>
  CORVANE_INT8_256 static void run(const Int8Rows<Rows, kForms>& w, int groups,
                                   const std::int8_t* x, std::size_t, const float* group_data,
                                   std::size_t, int rows, const TileOutput& out, int panel_offset) {
    alignas(32) float acc[Rows][kPanelWidth] = {};
    for (int g = 0; g < groups; ++g) {
      __m256i sums[Rows][2];
#pragma GCC unroll 8
      for (int r = 0; r < Rows; ++r) sums[r][0] = sums[r][1] = _mm256_setzero_si256();
      const std::int8_t* xg = x + static_cast<std::size_t>(g) * kInt8Quads * 64;
#pragma GCC unroll 4
      for (int q = 0; q < kInt8Quads; ++q) {
        const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(xg + 64 * q));
        const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(xg + 64 * q + 32));
#pragma GCC unroll 8
        for (int r = 0; r < Rows; ++r) {
          const auto wq = Product::weights(w, r, static_cast<std::size_t>(g) * kInt8Group + 4 * q);
          sums[r][0] = Product::add(sums[r][0], wq, x0);
          sums[r][1] = Product::add(sums[r][1], wq, x1);
        }
      }
      const float* data = group_data + static_cast<std::size_t>(g) * 2 * kPanelWidth;
      const __m256 a0 = _mm256_loadu_ps(data), a1 = _mm256_loadu_ps(data + 8);
      const __m256 x0 = _mm256_loadu_ps(data + kPanelWidth);
      const __m256 x1 = _mm256_loadu_ps(data + kPanelWidth + 8);
#pragma GCC unroll 8
      for (int r = 0; r < Rows; ++r) {
        const __m256 scale = _mm256_set1_ps(w.scale[r][g]), bias = _mm256_set1_ps(w.bias[r][g]);
        const __m256 low = _mm256_fmadd_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(sums[r][0]), a0), scale,
                                           _mm256_load_ps(acc[r]));
        const __m256 high = _mm256_fmadd_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(sums[r][1]), a1),
                                            scale, _mm256_load_ps(acc[r] + 8));
        _mm256_store_ps(acc[r], _mm256_fmadd_ps(x0, bias, low));
        _mm256_store_ps(acc[r] + 8, _mm256_fmadd_ps(x1, bias, high));
      }
    }
    for (int r = 0; r < rows; ++r) {
      avx2::store_row(out, r,
                      out.c + static_cast<std::size_t>(r) * out.ldc +
                          static_cast<std::size_t>(panel_offset) * kPanelWidth,
                      acc[r]);
    }
  }
};

// KernelTable::dot_rows_int8: each row's groups, a group's 64 products summed in 32-bit integers
// in 8 lanes, then scaled in float32 lane by lane (a lane's sum is exact in float32), the bias
// term apart.
template <class Product>
CORVANE_INT8_256 void dot_rows_int8_256(const MatrixRef& w, int row0, int rows,
                                        const std::int8_t* x, const float* x_scale,
                                        const float* x_sum, float* out) {
  const int groups = w.cols / kInt8Group;
  const std::size_t scale_size = w.scale_kind == ScalarKind::f32 ? 4 : 2;
  for (int r = 0; r < rows; ++r) {
    const auto row = static_cast<std::size_t>(row0 + r);
    const std::uint8_t* data = w.data + row * w.row_bytes;
    const std::uint8_t* scales = w.scales + row * w.scale_row_bytes;
    const std::uint8_t* biases = w.biases + row * w.scale_row_bytes;
    __m256 acc = _mm256_setzero_ps();
    float bias_part = 0.0f;
    for (int g = 0; g < groups; ++g) {
      const auto* wg = reinterpret_cast<const __m256i*>(data + static_cast<std::size_t>(g) * 64);
      const auto* xg = reinterpret_cast<const __m256i*>(x + static_cast<std::size_t>(g) * 64);
      __m256i sums = Product::add(_mm256_setzero_si256(), Product::weights(_mm256_loadu_si256(wg)),
                                  _mm256_loadu_si256(xg));
      sums = Product::add(sums, Product::weights(_mm256_loadu_si256(wg + 1)),
                          _mm256_loadu_si256(xg + 1));
      const float s = load_scalar(scales + g * scale_size, w.scale_kind);
      const float b = load_scalar(biases + g * scale_size, w.scale_kind);
      acc = _mm256_fmadd_ps(_mm256_cvtepi32_ps(sums), _mm256_set1_ps(s * x_scale[g]), acc);
      bias_part += (b + static_cast<float>(Product::kWeightOffset) * s) * x_sum[g];
    }
    __m128 h = _mm_add_ps(_mm256_castps256_ps128(acc), _mm256_extractf128_ps(acc, 1));
    h = _mm_add_ps(h, _mm_movehl_ps(h, h));
    h = _mm_add_ss(h, _mm_movehdup_ps(h));
    out[r] = _mm_cvtss_f32(h) + bias_part;
  }
}

}  // namespace
}  // namespace corvane::ultra_runtime
