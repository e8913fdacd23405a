// What the AVX2 kernels (KernelsAvx2.cpp) share with the AVX-VNNI ones (KernelsAvxVnni.cpp),
// which run on the same processors and differ only in the instruction of their integer
// products. Compiled for AVX2, FMA and F16C: call them only where avx2_kernels() is not null.
#pragma once

#include <cstdint>

#include "Kernels.hpp"

namespace corvane::ultra_runtime::avx2 {

// `count` (at most 16) stored scalars from p as float32 into out[0..count).
void load_scales(const std::uint8_t* p, ScalarKind kind, int count, float* out);
// Row r of a tile's result, 16 columns at c, from the float32 sums at acc of its block of K,
// with the bias, residual and activation of `out` as the bfloat16 tiles apply them.
void store_row(const TileOutput& out, int r, float* c, const float* acc);

}  // namespace corvane::ultra_runtime::avx2
