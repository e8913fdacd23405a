// Plain loops over float arrays, run in a copy built for the widest vectors the processor has.
//
// The runtime is built for every x86-64 processor, whose vectors hold four floats; AVX2's hold
// eight and AVX-512's sixteen. `widest<loops>(args...)` calls loops(args...) through a copy
// compiled for AVX-512 when this processor has it, else through one compiled for AVX2 when it has
// that, and as built otherwise. `loops` must be declared always_inline, so that its body is
// compiled into each copy rather than called from it. A file that uses this must be compiled
// without fusing a * b + c (-ffp-contract=off, as cmake/parts/ultra-runtime.cmake does): only the
// wider copies could fuse, and then the copies would differ in their last bits. (The AVX2 copy is
// built without FMA as well.)
#pragma once

namespace corvane::ultra_runtime {

template <auto loops, class... Args>
__attribute__((target("avx512f"))) void avx512_copy(Args... args) {
  loops(args...);
}

template <auto loops, class... Args>
__attribute__((target("avx2"))) void avx2_copy(Args... args) {
  loops(args...);
}

template <auto loops, class... Args>
void widest(Args... args) {
  static const bool avx512 = __builtin_cpu_supports("avx512f");
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx512) {
    avx512_copy<loops>(args...);
  } else if (avx2) {
    avx2_copy<loops>(args...);
  } else {
    loops(args...);
  }
}

}  // namespace corvane::ultra_runtime
