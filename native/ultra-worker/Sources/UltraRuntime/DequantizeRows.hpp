// The walk of the vector kernels' dequantisation (KernelTable::dequantize) over a window's rows,
// a quantised row's groups and the storage kinds, apart from the instructions that convert a
// block of values: each table's `Blocks` gives those, and the values beyond its last whole block
// are converted one at a time, as the portable kernels convert them.
//
// `Blocks` has kQ8Width and kWidth (values per block) and static functions
//   q8(const std::uint8_t* q, float scale, float bias, std::uint16_t* dst)  scale * q + bias
//   f16(const std::uint8_t* src, std::uint16_t* dst) and f32(const float* src, std::uint16_t* dst)
// each writing one block of bfloat16 at dst. dequantize_rows is always inlined, so that it is
// compiled into the caller with the caller's instruction sets, and the blocks' functions with it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Bfloat16.hpp"
#include "Kernels.hpp"

namespace corvane::ultra_runtime {

template <class Blocks>
[[gnu::always_inline]] inline void dequantize_row_by(const MatrixRef& m, int row, int col0,
                                                     int cols, std::uint16_t* out) {
  const std::uint8_t* data = m.data + static_cast<std::size_t>(row) * m.row_bytes;
  int c = 0;
  const int valid = std::max(0, std::min(cols, m.cols - col0));
  switch (m.kind) {
    case MatrixRef::Kind::q8: {
      const std::size_t scale_size = m.scale_kind == ScalarKind::f32 ? 4 : 2;
      const std::uint8_t* scales = m.scales + static_cast<std::size_t>(row) * m.scale_row_bytes;
      const std::uint8_t* biases = m.biases + static_cast<std::size_t>(row) * m.scale_row_bytes;
      // One division per row: the groups then follow one another.
      int group = col0 / m.group_size;
      int group_end = (group + 1) * m.group_size - col0;
      for (; c < valid; ++group, group_end += m.group_size) {
        const int end = std::min(group_end, valid);
        const float s = load_scalar(scales + group * scale_size, m.scale_kind);
        const float b = load_scalar(biases + group * scale_size, m.scale_kind);
        for (; c + Blocks::kQ8Width <= end; c += Blocks::kQ8Width) {
          Blocks::q8(data + col0 + c, s, b, out + c);
        }
        for (; c < end; ++c) out[c] = float_to_bfloat16(s * static_cast<float>(data[col0 + c]) + b);
      }
      break;
    }
    case MatrixRef::Kind::bf16:
      std::memcpy(out, data + 2 * static_cast<std::size_t>(col0),
                  2 * static_cast<std::size_t>(valid));
      c = valid;
      break;
    case MatrixRef::Kind::f16: {
      const std::uint8_t* src = data + 2 * static_cast<std::size_t>(col0);
      for (; c + Blocks::kWidth <= valid; c += Blocks::kWidth) Blocks::f16(src + 2 * c, out + c);
      for (; c < valid; ++c) out[c] = float_to_bfloat16(m.value(row, col0 + c));
      break;
    }
    case MatrixRef::Kind::f32: {
      const float* src = reinterpret_cast<const float*>(data) + col0;
      for (; c + Blocks::kWidth <= valid; c += Blocks::kWidth) Blocks::f32(src + c, out + c);
      for (; c < valid; ++c) out[c] = float_to_bfloat16(load_unaligned<float>(src + c));
      break;
    }
  }
  std::fill(out + valid, out + cols, std::uint16_t{0});
}

template <class Blocks>
[[gnu::always_inline]] inline void dequantize_rows(const MatrixRef& m, int row0, int rows, int col0,
                                                   int cols, std::uint16_t* dst, std::size_t ld) {
  for (int r = 0; r < rows; ++r) {
    std::uint16_t* out = dst + static_cast<std::size_t>(r) * ld;
    if (row0 + r >= m.rows) {
      std::fill(out, out + cols, std::uint16_t{0});
    } else {
      dequantize_row_by<Blocks>(m, row0 + r, col0, cols, out);
    }
  }
}

}  // namespace corvane::ultra_runtime
