// The walk of an integer tile (KernelTable::tile_int8) over chunks of a row block's groups and
// over the operand's panels, apart from the instructions that multiply: each table's `Panels`
// gives those.
//
// `Panels` has
//   kRows          rows of W per tile (at most kMaxTileRows)
//   kPanels        panels per call of `run` (the most that its sums keep in registers)
//   kForms         how many converted copies of the weights `prepare` makes (Int8Rows), or 0
//   kWeightOffset  what the tile subtracts from every stored weight byte before multiplying (0,
//                  or 128 where the instructions take the weights as signed bytes): a group's
//                  part of a product is then a * (s * sum((q - o) * x8) + (b + o * s) * sum(x8)),
//                  so the offset moves into the bias, exactly up to float32 rounding
// and static functions
//   scales(const std::uint8_t* p, ScalarKind kind, int count, float* out)
//                  `count` (at most kInt8ChunkGroups) stored scalars from p as float32 into out
//   prepare(Int8Rows<kRows, kForms>& w, int groups)     (only where kForms > 0)
//                  fills w.forms for the chunk's `groups` groups from w.data
//   template <int V> run(const Int8Rows<kRows, kForms>& w, int groups, const std::int8_t* x,
//                        std::size_t panel_stride, const float* group_data,
//                        std::size_t group_stride, int rows, const TileOutput& out,
//                        int panel_offset)
//                  the tile's rows against V (1..kPanels) panels over the chunk's groups,
//                  stored through `out` at panel `panel_offset`.
// tile_int8_by is always inlined, so that it is compiled into the caller with the caller's
// instruction sets, and the functions of `Panels` with it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "Kernels.hpp"

namespace corvane::ultra_runtime {

constexpr int kInt8Quads = kInt8Group / 4;  // quads of K per group, 64 bytes each in a panel
constexpr int kInt8ChunkGroups = 16;        // groups whose weight scales a tile converts at a time

// The weights of one integer tile for a chunk of groups: where each row's chunk starts (rows
// past the tile's end repeat its last row, so that every read stays inside the matrix), the
// rows' scales and biases as float32 (the biases with the weight offset's share added), and
// `Forms` converted copies of the chunk's weight bytes per row where a table's step takes the
// weights in another form (converted once per chunk rather than once per panel).
template <int Rows, int Forms = 0>
struct alignas(64) Int8Rows {
  float scale[Rows][kInt8ChunkGroups];
  float bias[Rows][kInt8ChunkGroups];
  const std::uint8_t* data[Rows];
  alignas(64)
      std::uint8_t forms[Rows][Forms > 0 ? Forms : 1][Forms > 0 ? kInt8ChunkGroups* kInt8Group : 1];
};

template <class Panels, int V>
[[gnu::always_inline]] inline void run_int8_rest(int left,
                                                 const Int8Rows<Panels::kRows, Panels::kForms>& w,
                                                 int groups, const std::int8_t* x,
                                                 std::size_t panel_stride, const float* group_data,
                                                 std::size_t group_stride, int rows,
                                                 const TileOutput& out, int panel_offset) {
  if constexpr (V > 0) {
    if (left == V) {
      Panels::template run<V>(w, groups, x, panel_stride, group_data, group_stride, rows, out,
                              panel_offset);
    } else {
      run_int8_rest<Panels, V - 1>(left, w, groups, x, panel_stride, group_data, group_stride, rows,
                                   out, panel_offset);
    }
  }
}

template <class Panels>
[[gnu::always_inline]] inline void tile_int8_by(const MatrixRef& w, int row0, int rows, int group0,
                                                int group1, const Int8Panels& x, int panels,
                                                const TileOutput& out) {
  constexpr int R = Panels::kRows;
  constexpr int P = Panels::kPanels;
  const std::size_t scale_size = w.scale_kind == ScalarKind::f32 ? 4 : 2;
  const std::size_t group_stride = static_cast<std::size_t>(x.group_count) * 2 * kPanelWidth;
  for (int g0 = group0; g0 < group1; g0 += kInt8ChunkGroups) {
    const int groups = std::min(kInt8ChunkGroups, group1 - g0);
    Int8Rows<R, Panels::kForms> tile_rows;
    for (int r = 0; r < R; ++r) {
      const auto row = static_cast<std::size_t>(row0 + std::min(r, rows - 1));
      tile_rows.data[r] = w.data + row * w.row_bytes + static_cast<std::size_t>(g0) * kInt8Group;
      const std::size_t at = row * w.scale_row_bytes + g0 * scale_size;
      Panels::scales(w.scales + at, w.scale_kind, groups, tile_rows.scale[r]);
      Panels::scales(w.biases + at, w.scale_kind, groups, tile_rows.bias[r]);
      if constexpr (Panels::kWeightOffset != 0) {
        for (int g = 0; g < groups; ++g) {
          tile_rows.bias[r][g] += static_cast<float>(Panels::kWeightOffset) * tile_rows.scale[r][g];
        }
      }
    }
    if constexpr (Panels::kForms > 0) Panels::prepare(tile_rows, groups);
    TileOutput chunk = out;
    chunk.first = out.first && g0 == group0;
    chunk.last = out.last && g0 + groups == group1;
    const std::int8_t* bytes = x.bytes + static_cast<std::size_t>(g0) * kInt8Quads * 64;
    const float* group_data = x.groups + static_cast<std::size_t>(g0) * 2 * kPanelWidth;
    int p = 0;
    for (; p + P <= panels; p += P) {
      Panels::template run<P>(tile_rows, groups, bytes + p * x.panel_stride, x.panel_stride,
                              group_data + p * group_stride, group_stride, rows, chunk, p);
    }
    run_int8_rest<Panels, P - 1>(panels - p, tile_rows, groups, bytes + p * x.panel_stride,
                                 x.panel_stride, group_data + p * group_stride, group_stride, rows,
                                 chunk, p);
  }
}

}  // namespace corvane::ultra_runtime
