// The compute kernels under every matrix product of the runtime.
//
// Numerics: a matrix product takes bfloat16 operands — the dequantised weight w = scale * q +
// bias and the activation, each rounded to nearest even — and accumulates in float32. That is
// what the bfloat16 compute type means here; everything outside the products (norms, softmax,
// recurrences, the front end) is float32.
//
// Layouts. The left operand W is N rows by K columns, row-major with K contiguous: a linear
// layer's weight in the layout of the model file (`MatrixRef`), quantised or not. The right operand
// X is K rows by M columns (one column per time step, "feature-major"); it is packed once per
// product into panels of 16 columns in which each 32-bit slot holds the bfloat16 pair
// (X[2i][m], X[2i+1][m]). The result C is N rows by M columns, C = W X, written row by row.
//
// The integer path, for products of 8-bit weights (q8, groups of 64 columns) where the processor
// has a byte dot product (AVX-512 VNNI, AVX-VNNI) or AVX2's byte multiply-adds: each column of X is
// quantised per group of 64 rows of K to int8 with a scale of its own (a = max |x| / 127, x8 =
// round(x / a)), and a group's part of a product is a * (s * sum(q * x8) + b * sum(x8)) for the
// weights w = s * q + b: the weights are used as stored, unsigned bytes, with 32-bit integer sums
// per group and the scales applied in float32. That is W times the quantised X, exactly up to
// float32 rounding; the quantisation of X is its only error (at most half a step, a / 2, per
// value).
//
// Seven implementations share the `KernelTable` contract: a portable one, one for processors
// with AVX-512 BF16, one that also runs the tiles on the AMX matrix unit (same numerics:
// bfloat16 products summed in float32), one that adds the integer path to the AVX-512 BF16
// kernels, one for processors with AVX2 and FMA but no AVX-512 (same numerics, no integer
// path), and two that add the integer path to it: on AVX2's byte multiply-adds, and on
// AVX-VNNI's 256-bit byte dot products. The integer paths give the same sums (exact integers
// per group) and differ only in float32 rounding. `best_kernels()` picks the fastest that this
// processor runs. All kernels are pure functions of their arguments, safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Bfloat16.hpp"

namespace corvane::ultra_runtime {

enum class ScalarKind : std::uint8_t { bf16, f16, f32 };

// The value of one stored scalar as float32.
inline float load_scalar(const std::uint8_t* p, ScalarKind kind) {
  switch (kind) {
    case ScalarKind::bf16:
      return bfloat16_to_float(load_unaligned<std::uint16_t>(p));
    case ScalarKind::f16:
      return float16_to_float(load_unaligned<std::uint16_t>(p));
    case ScalarKind::f32:
      return load_unaligned<float>(p);
  }
  return 0.0f;
}

// A read-only N x K matrix, row-major, as stored in a model file or a scratch buffer.
struct MatrixRef {
  enum class Kind : std::uint8_t { q8, bf16, f16, f32 };
  Kind kind = Kind::f32;
  int rows = 0;
  int cols = 0;
  const std::uint8_t* data = nullptr;  // row r starts at data + r * row_bytes
  std::size_t row_bytes = 0;
  // Affine 8-bit quantisation: one scale and one bias per row and group of `group_size` columns.
  const std::uint8_t* scales = nullptr;
  const std::uint8_t* biases = nullptr;
  std::size_t scale_row_bytes = 0;
  ScalarKind scale_kind = ScalarKind::bf16;
  int group_size = 0;

  // The dequantised value at (row, col) in float32 before any bfloat16 rounding.
  float value(int row, int col) const;
  // The bytes a product reads of the matrix: its values and, when quantised, its scales and
  // biases.
  std::size_t stored_bytes() const;
};

// Where a packed right operand comes from: X (K x M, row stride `ld` floats), optionally
// normalised per column ((x - mean[m]) * rstd[m], a layer norm's statistics) and then scaled and
// shifted per row (x * row_scale[k] + row_shift[k]).
struct PackSource {
  const float* x = nullptr;
  std::size_t ld = 0;
  int rows = 0;  // K
  int cols = 0;  // M
  const float* col_mean = nullptr;
  const float* col_rstd = nullptr;
  const float* row_scale = nullptr;
  const float* row_shift = nullptr;
};

enum class Activation : std::uint8_t { none, relu, silu };

// What a tile of the product does with C. With residual_scale 0 the result is written
// (C = act(W X + bias)); otherwise it is added (C += residual_scale * (W X + bias), no act).
// Products over long K run in blocks: `first` and `last` mark the first and last block.
struct TileOutput {
  float* c = nullptr;
  std::size_t ldc = 0;
  const float* bias = nullptr;  // one per row of the tile, or null
  Activation act = Activation::none;
  float residual_scale = 0.0f;
  bool first = true;
  bool last = true;
};

// Rows of W to dequantise (as `KernelTable::dequantize` does) while a tile runs: the next tile's
// weights, so that the vector units convert them while the matrix unit multiplies. A null matrix
// means nothing to do.
struct DequantizeJob {
  const MatrixRef* m = nullptr;
  int row0 = 0;
  int rows = 0;
  int col0 = 0;
  int cols = 0;
  std::uint16_t* dst = nullptr;
  std::size_t ld = 0;
};

// The integer form of a packed operand (K a multiple of kInt8Group): panel p of 16 columns is
// K / 4 quads of 64 bytes at bytes + p * panel_stride, quad i holding in the 32-bit slot of column
// m the int8 values X8[4i..4i+3][m]; group g's 16 scales a and then the 16 sums of its dequantised
// values (a * sum of x8) are at groups + (p * group_count + g) * 32 floats. Columns beyond M are
// zero with scale zero.
struct Int8Panels {
  const std::int8_t* bytes = nullptr;
  std::size_t panel_stride = 0;  // bytes per panel, K * 16
  const float* groups = nullptr;
  int group_count = 0;  // K / kInt8Group
};

constexpr int kPanelWidth = 16;   // columns per packed panel
constexpr int kInt8Group = 64;    // rows of K per quantisation group of the integer path
constexpr int kTileRows = 8;      // rows of W per tile of the vector kernels
constexpr int kMaxTileRows = 32;  // rows of W per tile of any kernel table

struct KernelTable {
  const char* name;
  int tile_rows;  // rows of W per tile, at most kMaxTileRows
  // Writes rows [row0, row0 + rows) and columns [col0, col0 + cols) of `m` as bfloat16 into dst
  // (row stride ld); rows and columns beyond the matrix are written as zero.
  void (*dequantize)(const MatrixRef& m, int row0, int rows, int col0, int cols, std::uint16_t* dst,
                     std::size_t ld);
  // Packs rows [k0, k1) (k0 even) of the panels [panel0, panel1) of `src` into xp, where panel p
  // starts at xp + p * panel_stride and row pair i at 32 * i within it. Rows at or beyond K and
  // columns at or beyond M are packed as zero.
  void (*pack)(const PackSource& src, int k0, int k1, int panel0, int panel1, std::uint16_t* xp,
               std::size_t panel_stride);
  // One tile: C[0..rows) x [panels * 16) from tile_rows rows of bfloat16 W (row stride ldw, rows
  // beyond `rows` must be zero) and `panels` packed panels, over `pairs` row pairs of K; and
  // `next`, done by the time the call returns (its rows must not overlap w).
  void (*tile)(const std::uint16_t* w, std::size_t ldw, int rows, const std::uint16_t* xp,
               std::size_t panel_stride, int panels, int pairs, const TileOutput& out,
               const DequantizeJob& next);
  // out[r] = dot(w row r, x) for r < rows over `pairs` pairs; both bfloat16.
  void (*dot_rows)(const std::uint16_t* w, std::size_t ldw, int rows, const std::uint16_t* x,
                   int pairs, float* out);
  // x[i] = exp(x[i]) for i < n, to within a few units in the last place; arguments below -88
  // give 0-ish values and above 88 give at most about 1.7e38 (no infinities).
  void (*exp_inplace)(float* x, std::size_t n);

  // The integer path; null (and int8_tile_rows 0) in tables without it.
  int int8_tile_rows;  // rows of W per integer tile, at most kMaxTileRows
  // Quantises and packs groups [group0, group1) of the panels [panel0, panel1) of `src` (its K
  // a multiple of kInt8Group) into `bytes` and `groups` as Int8Panels describes.
  void (*pack_int8)(const PackSource& src, int group0, int group1, int panel0, int panel1,
                    std::int8_t* bytes, std::size_t panel_stride, float* groups, int group_count);
  // One integer tile: C[0..rows) x [panels * 16) from rows [row0, row0 + rows) of the q8 matrix
  // `w` (group size kInt8Group) and the groups [group0, group1) of `panels` panels starting at
  // `x`, with `out` as for `tile` (first: group0 is the first group; last: group1 the last).
  void (*tile_int8)(const MatrixRef& w, int row0, int rows, int group0, int group1,
                    const Int8Panels& x, int panels, const TileOutput& out);
  // out[r] = dot(row row0 + r of the q8 matrix `w`, x) for r < rows, the one-column case: x is
  // w.cols int8 values quantised as a column of pack_int8 is, with group g's scale in
  // x_scale[g] and the sum of its dequantised values in x_sum[g] (quantize_vector_int8).
  void (*dot_rows_int8)(const MatrixRef& w, int row0, int rows, const std::int8_t* x,
                        const float* x_scale, const float* x_sum, float* out);
};

// Quantises x (n values, a multiple of kInt8Group) per group of 64 as pack_int8 quantises a
// column: into x8, with each group's scale and sum of dequantised values.
void quantize_vector_int8(const float* x, int n, std::int8_t* x8, float* scale, float* sum);

const KernelTable& portable_kernels();
// The AVX-512 BF16 kernels, or null when this processor lacks them.
const KernelTable* avx512_kernels();
// The AVX-512 BF16 kernels with tiles on the AMX unit, or null when this processor lacks it or
// the system does not let this process use it.
const KernelTable* amx_kernels();
// The AVX-512 BF16 kernels with the integer path, or null when this processor lacks AVX-512 VNNI.
const KernelTable* int8_kernels();
// The AVX2 kernels (with FMA and F16C), or null when this processor lacks them.
const KernelTable* avx2_kernels();
// The AVX2 kernels with the integer path on AVX2, or null when this processor lacks AVX2.
const KernelTable* avx2_int8_kernels();
// The AVX2 kernels with the integer path on AVX-VNNI, or null when this processor lacks it.
const KernelTable* avxvnni_kernels();
const KernelTable& best_kernels();
// The names of all the tables, for tests and benchmarks that compare the paths.
constexpr std::string_view kKernelNames[] = {"portable", "avx512-bf16",  "amx-bf16", "avx512-int8",
                                             "avx2",     "avxvnni-int8", "avx2-int8"};
// The table of that name (one of kKernelNames) when this processor runs it, else null.
const KernelTable* kernels_named(std::string_view name);

}  // namespace corvane::ultra_runtime
