// The integer path on AVX-VNNI: the 256-bit, VEX-encoded byte dot product into 32-bit sums
// (VPDPBUSD) that processors without AVX-512 have beside AVX2 (Intel's since 2021). Everything
// else is the AVX2 integer table's (KernelsAvx2.cpp): its packing, with the same operand layout
// and quantisation, and its bfloat16 kernels. Only the functions in this file are compiled for
// AVX-VNNI (by their target attribute), and they run only when the processor reports it.
#include <cpuid.h>
#include <immintrin.h>

#include "Kernels.hpp"
#include "KernelsAvx2.hpp"

#define CORVANE_AVX_VNNI __attribute__((target("avx2,fma,f16c,avxvnni")))
#define CORVANE_INT8_256 CORVANE_AVX_VNNI
#include "Int8Loops256.hpp"

namespace corvane::ultra_runtime {
namespace {

// The step of the integer products (Int8Loops256.hpp): the stored weights as the unsigned
// operand, as they are.
struct DotProduct {
  static constexpr int kWeightOffset = 0;
  static constexpr int kForms = 0;
  using Weights = __m256i;
  CORVANE_AVX_VNNI static void convert(__m256i, __m256i*) {}
  CORVANE_AVX_VNNI static __m256i weights(__m256i stored) { return stored; }
  template <int Rows>
  CORVANE_AVX_VNNI static __m256i weights(const Int8Rows<Rows, kForms>& w, int r, std::size_t at) {
    return _mm256_set1_epi32(load_unaligned<std::int32_t>(w.data[r] + at));
  }
  CORVANE_AVX_VNNI static __m256i add(__m256i sum, __m256i w, __m256i x) {
    return _mm256_dpbusd_avx_epi32(sum, w, x);
  }
};

// Five rows' sums of both halves of a panel, the two activation vectors and the broadcast weight
// quad take thirteen of the sixteen registers that the VEX encoding reaches (with six rows the
// compiler keeps the sums in memory): per quad of K, 2 loads and 5 broadcasts feed 10 dot products.
using VnniInt8 = Int8Panel256<5, DotProduct>;

CORVANE_AVX_VNNI void tile_int8(const MatrixRef& w, int row0, int rows, int group0, int group1,
                                const Int8Panels& x, int panels, const TileOutput& out) {
  tile_int8_by<VnniInt8>(w, row0, rows, group0, group1, x, panels, out);
}

CORVANE_AVX_VNNI void dot_rows_int8(const MatrixRef& w, int row0, int rows, const std::int8_t* x,
                                    const float* x_scale, const float* x_sum, float* out) {
  dot_rows_int8_256<DotProduct>(w, row0, rows, x, x_scale, x_sum, out);
}

}  // namespace

// AVX-VNNI is CPUID leaf 7, subleaf 1, EAX bit 4; the AVX2 table's check beside it also asks
// whether the system saves the vector registers.
const KernelTable* avxvnni_kernels() {
  static const bool supported = [] {
    if (!avx2_int8_kernels()) return false;
    unsigned a = 0, b = 0, c = 0, d = 0;
    constexpr unsigned kAvxVnni = 1u << 4;
    return __get_cpuid_count(7, 1, &a, &b, &c, &d) && (a & kAvxVnni) != 0;
  }();
  if (!supported) return nullptr;
  static const KernelTable table = [] {
    KernelTable t = *avx2_int8_kernels();
    t.name = "avxvnni-int8";
    t.int8_tile_rows = VnniInt8::kRows;
    t.tile_int8 = tile_int8;
    t.dot_rows_int8 = dot_rows_int8;
    return t;
  }();
  return &table;
}

}  // namespace corvane::ultra_runtime
