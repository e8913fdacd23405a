// Plain loops over float arrays, run in a copy built for AVX-512 where the processor has it.
//
// The runtime is built for every x86-64 processor, whose vectors hold four floats; AVX-512's hold
// sixteen. `widest<loops>(args...)` calls loops(args...) through a copy compiled for AVX-512 when
// this processor has it, and as built otherwise. `loops` must be declared always_inline, so that
// its body is compiled into each copy rather than called from it. A file that uses this must be
// compiled without fusing a * b + c (-ffp-contract=off, as cmake/parts/ultra-runtime.cmake does):
// only the wider copy could fuse, and then the two would differ in their last bits.
#pragma once

namespace corvane::ultra_runtime {

template <auto loops, class... Args>
__attribute__((target("avx512f"))) void avx512_copy(Args... args) {
  loops(args...);
}

template <auto loops, class... Args>
void widest(Args... args) {
  static const bool avx512 = __builtin_cpu_supports("avx512f");
  if (avx512) {
    avx512_copy<loops>(args...);
  } else {
    loops(args...);
  }
}

}  // namespace corvane::ultra_runtime
