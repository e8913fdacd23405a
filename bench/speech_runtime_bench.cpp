// corvane-bench-speech-runtime MODEL_DIR [--threads N] [--seconds S,S,...] [--repeat R] [--peak]
//                              [--cold] [--kernels NAME] [--compare NAME]
// corvane-bench-speech-runtime --bandwidth [--threads N]
// corvane-bench-speech-runtime --vnni-peak [--threads N]
// corvane-bench-speech-runtime --kernels-here
//
// Loads the model once and prints key=value lines: for each duration S, rtfS (median processing
// time / audio time over R runs after one warm-up, whose time is first_msS) and encoder_gflops
// (matrix work of features and encoder over their time, for the first duration), and for the first
// duration weight_bytesS (the bytes of weights one request reads), weight_gbpsS (those bytes
// over the median time), bytes_per_flopS (those bytes over the request's matrix work),
// encoder_weight_bytesS and decoder_weight_bytesS (the same bytes, of the features and encoder on
// the first chunk and of the rest of the request), encoder_stored_bytes (the encoder's matrices as
// stored) and outside_msS, the median over the runs of a request's time less the time of features
// and encoder on its first chunk measured right after it (the decoder, and whatever else a
// request does besides the encoder; the first chunk is the whole input up to the chunk duration),
// and decoder_msS, the median time of the decoder alone on that chunk's encoder output (a
// difference of two times, outside_msS carries the noise of both on a busy machine);
// with --peak, machine_gflops, the throughput of the same bfloat16 tile kernel on operands that
// stay in the first-level cache, on all threads, and machine_gops_int8, that of the integer tile
// kernel when the kernels have one; and peak_rss_bytes, the process's maximum resident set size.
// --cold skips the warm-up (for long inputs measured once). --kernels runs the kernel table of that
// name (Kernels.hpp) instead of the fastest. --compare NAME also loads the model with the kernels
// NAME and prints, for the first duration's first chunk, the cosine similarity and relative L2
// error (|a - b| / |b|) of this model's encoder output against that one's after every layer, and
// then the real-time factor of the first duration on each, their requests in turn.
// --bandwidth prints read_gbps, the bytes per second of a streaming read of memory on N threads.
// --vnni-peak prints machine_gops_vnni and machine_gops_vnni256, the rate of the integer tiles'
// instruction VPDPBUSD itself on N threads (twelve independent sums in registers, no loads) in its
// 512-bit form and its 256-bit VEX form, 0 for a form the processor lacks: the peak that an
// integer path's throughput is a share of; and machine_gops_avx2_int8 and machine_gflops_fma256,
// the rates of the AVX2 integer path's step (VPSIGNB, VPMADDUBSW, VPMADDWD, VPADDD) and of the
// 256-bit float32 multiply-add, the same way: what the AVX2 integer path's arithmetic can gain
// over the AVX2 bfloat16 path's.
// --kernels-here prints kernels_here, the names of the kernel tables this processor runs (what
// --kernels and --compare take), comma-separated, and best, the one chosen at start.
#include <cpuid.h>
#include <immintrin.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "UltraRuntime/AlignedBuffer.hpp"
#include "UltraRuntime/Kernels.hpp"
#include "UltraRuntime/ParakeetModel.hpp"
#include "UltraRuntime/ThreadPool.hpp"
#include "test_model.hpp"

namespace {

using namespace corvane::ultra_runtime;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Speech-like input of any length: the tiny model's tone sequences over a noise floor.
std::vector<float> audio(double seconds) {
  const auto length = static_cast<std::size_t>(seconds * corvane::test_model::kSampleRate);
  std::vector<float> samples;
  const int regions[] = {1, 5, 2, 6, 3, 7, 4};
  const std::vector<float> pattern = corvane::test_model::tone_sequence(regions);
  while (samples.size() < length) {
    samples.insert(samples.end(), pattern.begin(),
                   pattern.begin() + static_cast<std::ptrdiff_t>(
                                         std::min(pattern.size(), length - samples.size())));
  }
  return samples;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Runs a unit of work over and over on `threads` threads for about a second and returns the
// units' amount (operations, bytes) per second in billions. `make` is called on each thread and
// returns the unit (a callable giving its amount), so each thread has its own operands.
// The clock starts once every thread has its operands, and each thread counts the units it
// finished within the second.
template <class Make>
double throughput(int threads, Make make) {
  std::atomic<int> ready{0};
  std::atomic<bool> go{false}, stop{false};
  std::vector<double> amounts(static_cast<std::size_t>(threads), 0.0);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      auto unit = make();
      ready.fetch_add(1);
      while (!go.load()) std::this_thread::yield();
      double done = 0;
      while (!stop.load(std::memory_order_relaxed)) done += unit();
      amounts[static_cast<std::size_t>(t)] = done;
    });
  }
  while (ready.load() < threads) std::this_thread::yield();
  const auto start = Clock::now();
  go = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  stop = true;
  const double elapsed = seconds_since(start);
  for (auto& w : workers) w.join();
  double total = 0;
  for (double a : amounts) total += a;
  return total / elapsed / 1e9;
}

// The bfloat16 tile kernel on operands in the first-level cache.
double kernel_peak(const KernelTable& kernels, int threads) {
  return throughput(threads, [&kernels] {
    constexpr int kPairs = 128, kPanels = 3;
    constexpr std::size_t kStride = static_cast<std::size_t>(kPairs) * 2 * kPanelWidth;
    const int rows = kernels.tile_rows;
    struct Unit {
      const KernelTable* kernels;
      int rows;
      AlignedBuffer<std::uint16_t> w, x;
      AlignedBuffer<float> c;
      double operator()() {
        TileOutput out{c.data(), static_cast<std::size_t>(kPanels) * kPanelWidth};
        for (int i = 0; i < 64; ++i) {
          kernels->tile(w.data(), 2 * kPairs, rows, x.data(), kStride, kPanels, kPairs, out, {});
        }
        return 64 * 2.0 * rows * kPanels * kPanelWidth * 2 * kPairs;
      }
    };
    Unit unit{&kernels, rows,
              AlignedBuffer<std::uint16_t>(static_cast<std::size_t>(rows) * 2 * kPairs),
              AlignedBuffer<std::uint16_t>(kStride * kPanels),
              AlignedBuffer<float>(static_cast<std::size_t>(rows) * kPanels * kPanelWidth)};
    for (std::size_t i = 0; i < unit.w.size(); ++i) unit.w[i] = 0x3f80;  // 1.0
    for (std::size_t i = 0; i < unit.x.size(); ++i) unit.x[i] = 0x3c00;  // 2^-7
    return unit;
  });
}

// The integer tile kernel on operands in the first-level cache: a tile's rows against eight
// panels (a 10 s request's operand, whole calls of every table's tile) over four groups. (The
// products' calls are longer: over all of K where the operand's panels fit in half the
// second-level cache.)
double int8_peak(const KernelTable& kernels, int threads) {
  return throughput(threads, [&kernels] {
    constexpr int kGroups = 4, kPanels = 8, kCols = kGroups * kInt8Group;
    constexpr std::size_t kStride = static_cast<std::size_t>(kCols) * kPanelWidth;
    const int rows = kernels.int8_tile_rows;
    struct Unit {
      const KernelTable* kernels;
      int rows;
      AlignedBuffer<std::uint8_t> w;
      AlignedBuffer<std::uint16_t> scales;
      AlignedBuffer<std::int8_t> x;
      AlignedBuffer<float> groups, c;
      double operator()() {
        MatrixRef m;
        m.kind = MatrixRef::Kind::q8;
        m.rows = rows;
        m.cols = kCols;
        m.data = w.data();
        m.row_bytes = kCols;
        m.scales = m.biases = reinterpret_cast<const std::uint8_t*>(scales.data());
        m.scale_row_bytes = kGroups * 2;
        m.group_size = kInt8Group;
        const Int8Panels panels{x.data(), kStride, groups.data(), kGroups};
        TileOutput out{c.data(), static_cast<std::size_t>(kPanels) * kPanelWidth};
        for (int i = 0; i < 64; ++i)
          kernels->tile_int8(m, 0, rows, 0, kGroups, panels, kPanels, out);
        return 64 * 2.0 * rows * kPanels * kPanelWidth * kCols;
      }
    };
    Unit unit{&kernels,
              rows,
              AlignedBuffer<std::uint8_t>(static_cast<std::size_t>(rows) * kCols),
              AlignedBuffer<std::uint16_t>(static_cast<std::size_t>(rows) * kGroups),
              AlignedBuffer<std::int8_t>(kStride * kPanels),
              AlignedBuffer<float>(static_cast<std::size_t>(kPanels) * kGroups * 2 * kPanelWidth),
              AlignedBuffer<float>(static_cast<std::size_t>(rows) * kPanels * kPanelWidth)};
    for (std::size_t i = 0; i < unit.w.size(); ++i) unit.w[i] = static_cast<std::uint8_t>(i);
    for (std::size_t i = 0; i < unit.scales.size(); ++i) unit.scales[i] = 0x3c00;  // 2^-7
    for (std::size_t i = 0; i < unit.x.size(); ++i)
      unit.x[i] = static_cast<std::int8_t>(i % 255 - 127);
    for (std::size_t i = 0; i < unit.groups.size(); ++i) unit.groups[i] = 1e-3f;
    return unit;
  });
}

// VPDPBUSD alone, the instruction of the integer tiles: twelve independent sums in registers and
// nothing else, so that only its own rate bounds the loop. 2 operations (a multiply and an add)
// per byte product, 4 byte products per 32-bit lane.
constexpr int kDotChains = 12;
constexpr int kDotSteps = 4096;

// The two forms differ in their vectors alone; a macro makes the one loop of each, compiled for
// its instruction set, its twelve sums named one by one so that each stays in a register. Each
// sum starts from a value of its own, hidden from the optimiser with the operands: twelve equal
// chains are one chain to it (GCC keeps a single dependent VPDPBUSD per step, and the figure
// would be the instruction's latency, not its rate).
#define CORVANE_DOT_UNIT(NAME, TARGET, VECTOR, SET1, DOT)                                          \
  __attribute__((target(TARGET))) double NAME(std::atomic<std::uint64_t>& sink) {                  \
    VECTOR a = SET1(3), b = SET1(-5);                                                              \
    VECTOR s0 = SET1(0), s1 = SET1(1), s2 = SET1(2), s3 = SET1(3), s4 = SET1(4), s5 = SET1(5),     \
           s6 = SET1(6), s7 = SET1(7), s8 = SET1(8), s9 = SET1(9), s10 = SET1(10), s11 = SET1(11); \
    __asm__(""                                                                                     \
            : "+x"(a), "+x"(b), "+x"(s0), "+x"(s1), "+x"(s2), "+x"(s3), "+x"(s4), "+x"(s5),        \
              "+x"(s6), "+x"(s7), "+x"(s8), "+x"(s9), "+x"(s10), "+x"(s11));                       \
    for (int i = 0; i < kDotSteps; ++i) {                                                          \
      s0 = DOT(s0, a, b), s1 = DOT(s1, a, b), s2 = DOT(s2, a, b), s3 = DOT(s3, a, b);              \
      s4 = DOT(s4, a, b), s5 = DOT(s5, a, b), s6 = DOT(s6, a, b), s7 = DOT(s7, a, b);              \
      s8 = DOT(s8, a, b), s9 = DOT(s9, a, b), s10 = DOT(s10, a, b), s11 = DOT(s11, a, b);          \
    }                                                                                              \
    const VECTOR all[] = {s0, s1, s2, s3, s4, s5, s6, s7, s8, s9, s10, s11};                       \
    std::uint64_t folded = 0;                                                                      \
    for (const VECTOR& v : all) folded += static_cast<std::uint64_t>(v[0]);                        \
    sink.fetch_add(folded, std::memory_order_relaxed);                                             \
    return 2.0 * 4 * (sizeof(VECTOR) / 4) * kDotChains * kDotSteps;                                \
  }
CORVANE_DOT_UNIT(dot512_unit, "avx512f,avx512vnni", __m512i, _mm512_set1_epi8, _mm512_dpbusd_epi32)
CORVANE_DOT_UNIT(dot256_unit, "avx2,avxvnni", __m256i, _mm256_set1_epi8, _mm256_dpbusd_avx_epi32)
#undef CORVANE_DOT_UNIT

// The rate of VPDPBUSD on `threads` threads, in billions of operations per second: the 512-bit
// form (AVX-512 VNNI) or the 256-bit VEX form (AVX-VNNI); 0 where the processor lacks it.
double dot_peak(int threads, bool wide) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  const bool avx_vnni = __get_cpuid_count(7, 1, &a, &b, &c, &d) && (a & (1u << 4)) != 0;
  if (wide ? !__builtin_cpu_supports("avx512vnni")
           : !(avx_vnni && __builtin_cpu_supports("avx2"))) {
    return 0.0;
  }
  std::atomic<std::uint64_t> sink{0};
  return throughput(threads, [&sink, wide] {
    return [&sink, wide] { return wide ? dot512_unit(sink) : dot256_unit(sink); };
  });
}

// The AVX2 integer path's step alone (KernelsAvx2.cpp: VPSIGNB gives the activations the
// weights' signs, VPMADDUBSW multiplies them by the weights' magnitudes into 16-bit pair sums,
// VPMADDWD adds the pairs into 32 bits, VPADDD into the sum), and the multiply-add that the AVX2
// bfloat16 path's tile is built on (VFMADD231PS on eight float32 lanes), each with independent
// sums in registers, 2 operations a product. Their ratio is the most that the integer path's
// arithmetic can gain over the bfloat16 path's on this processor; the rest of its gain can only
// come from reading half the bytes. The step's four sums (two weight rows against two activation
// vectors, so that no product is shared between two sums) wait on nothing but their own last
// addition; its operands are hidden from the optimiser in every step, so that none is hoisted
// out of the loop. The multiply-add's twelve cover its latency.
__attribute__((target("avx2"), always_inline)) inline __m256i avx2_int8_step(__m256i s, __m256i m,
                                                                             __m256i g, __m256i x) {
  const __m256i pairs = _mm256_maddubs_epi16(m, _mm256_sign_epi8(x, g));
  return _mm256_add_epi32(s, _mm256_madd_epi16(pairs, _mm256_set1_epi16(1)));
}

__attribute__((target("avx2"))) double avx2_int8_step_unit(std::atomic<std::uint64_t>& sink) {
  __m256i x0 = _mm256_set1_epi8(3), x1 = _mm256_set1_epi8(5);
  __m256i m0 = _mm256_set1_epi8(7), m1 = _mm256_set1_epi8(9);
  __m256i g0 = _mm256_set1_epi8(-1), g1 = _mm256_set1_epi8(2);
  __m256i s0 = _mm256_set1_epi32(0), s1 = _mm256_set1_epi32(1), s2 = _mm256_set1_epi32(2),
          s3 = _mm256_set1_epi32(3);
  for (int i = 0; i < kDotSteps; ++i) {
    __asm__("" : "+x"(x0), "+x"(x1), "+x"(m0), "+x"(m1), "+x"(g0), "+x"(g1));
    s0 = avx2_int8_step(s0, m0, g0, x0), s1 = avx2_int8_step(s1, m0, g0, x1);
    s2 = avx2_int8_step(s2, m1, g1, x0), s3 = avx2_int8_step(s3, m1, g1, x1);
  }
  const __m256i all[] = {s0, s1, s2, s3};
  std::uint64_t folded = 0;
  for (const __m256i& v : all) folded += static_cast<std::uint64_t>(_mm256_extract_epi32(v, 0));
  sink.fetch_add(folded, std::memory_order_relaxed);
  return 2.0 * 32 * 4 * kDotSteps;
}

__attribute__((target("avx2,fma"))) double fma256_unit(std::atomic<std::uint64_t>& sink) {
  __m256 x = _mm256_set1_ps(1e-3f), m = _mm256_set1_ps(0.5f);
  __m256 s0 = _mm256_set1_ps(0), s1 = _mm256_set1_ps(1), s2 = _mm256_set1_ps(2),
         s3 = _mm256_set1_ps(3), s4 = _mm256_set1_ps(4), s5 = _mm256_set1_ps(5),
         s6 = _mm256_set1_ps(6), s7 = _mm256_set1_ps(7), s8 = _mm256_set1_ps(8),
         s9 = _mm256_set1_ps(9), s10 = _mm256_set1_ps(10), s11 = _mm256_set1_ps(11);
  __asm__("" : "+x"(x), "+x"(m));
  for (int i = 0; i < kDotSteps; ++i) {
    s0 = _mm256_fmadd_ps(s0, m, x), s1 = _mm256_fmadd_ps(s1, m, x);
    s2 = _mm256_fmadd_ps(s2, m, x), s3 = _mm256_fmadd_ps(s3, m, x);
    s4 = _mm256_fmadd_ps(s4, m, x), s5 = _mm256_fmadd_ps(s5, m, x);
    s6 = _mm256_fmadd_ps(s6, m, x), s7 = _mm256_fmadd_ps(s7, m, x);
    s8 = _mm256_fmadd_ps(s8, m, x), s9 = _mm256_fmadd_ps(s9, m, x);
    s10 = _mm256_fmadd_ps(s10, m, x), s11 = _mm256_fmadd_ps(s11, m, x);
  }
  const __m256 all[] = {s0, s1, s2, s3, s4, s5, s6, s7, s8, s9, s10, s11};
  float folded = 0;
  for (const __m256& v : all) folded += _mm256_cvtss_f32(v);
  sink.fetch_add(static_cast<std::uint64_t>(folded), std::memory_order_relaxed);
  return 2.0 * 8 * kDotChains * kDotSteps;
}

// The rates of those two on `threads` threads, in billions of operations per second; 0 without
// AVX2 and FMA.
double avx2_step_peak(int threads, bool integer) {
  if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) return 0.0;
  std::atomic<std::uint64_t> sink{0};
  return throughput(threads, [&sink, integer] {
    return [&sink, integer] { return integer ? avx2_int8_step_unit(sink) : fma256_unit(sink); };
  });
}

// A streaming read of memory: each thread sums a buffer of its own, far larger than the caches,
// over and over.
double read_bandwidth(int threads) {
  constexpr std::size_t kBytesPerThread = std::size_t{64} << 20;
  std::atomic<std::uint64_t> sink{0};
  const double gbps = throughput(threads, [&sink] {
    struct Unit {
      AlignedBuffer<std::uint64_t> data;
      std::atomic<std::uint64_t>* sink;
      double operator()() {
        const std::uint64_t* p = data.data();
        std::uint64_t sums[8] = {};
        for (std::size_t i = 0; i < data.size(); i += 8) {
          for (int j = 0; j < 8; ++j) sums[j] += p[i + j];
        }
        std::uint64_t total = 0;
        for (std::uint64_t v : sums) total += v;
        sink->fetch_add(total, std::memory_order_relaxed);
        return static_cast<double>(data.size() * sizeof(std::uint64_t));
      }
    };
    Unit unit{AlignedBuffer<std::uint64_t>(kBytesPerThread / sizeof(std::uint64_t)), &sink};
    for (std::size_t i = 0; i < unit.data.size(); ++i) unit.data[i] = i;
    return unit;
  });
  return sink.load() == 1 ? 0.0 : gbps;
}

// Cosine similarity and relative L2 error of a against b.
struct Agreement {
  double cosine, relative_l2;
};

Agreement agreement(const FeatureMatrix& a, const FeatureMatrix& b) {
  double ab = 0, aa = 0, bb = 0, diff = 0;
  for (int r = 0; r < a.rows; ++r) {
    for (int c = 0; c < a.cols; ++c) {
      const double x = a.data[static_cast<std::size_t>(r) * a.ld + c];
      const double y = b.data[static_cast<std::size_t>(r) * b.ld + c];
      ab += x * y;
      aa += x * x;
      bb += y * y;
      diff += (x - y) * (x - y);
    }
  }
  return Agreement{ab / std::sqrt(aa * bb), std::sqrt(diff / bb)};
}

// This model's encoder against the other's after every layer, on the same samples.
void compare(ParakeetModel& model, ParakeetModel& other, std::span<const float> samples,
             int layers) {
  double worst_cosine = 1, worst_l2 = 0;
  Agreement last{};
  for (int layer = 1; layer <= layers; ++layer) {
    const FeatureMatrix a = model.encode(model.features(samples), layer);
    const FeatureMatrix b = other.encode(other.features(samples), layer);
    last = agreement(a, b);
    std::printf("layer %d: cosine=%.6f relative_l2=%.5f\n", layer, last.cosine, last.relative_l2);
    worst_cosine = std::min(worst_cosine, last.cosine);
    worst_l2 = std::max(worst_l2, last.relative_l2);
  }
  std::printf(
      "layer_cosine_min=%.6f layer_relative_l2_max=%.5f encoder_cosine=%.6f "
      "encoder_relative_l2=%.5f\n",
      worst_cosine, worst_l2, last.cosine, last.relative_l2);
}

// Requests on the two models in turn, so that both see the same machine: the median times.
void alternate(ParakeetModel& model, ParakeetModel& other, std::span<const float> samples,
               double seconds, int repeat) {
  const corvane::worker::GenerationParameters parameters;
  std::vector<double> times[2];
  ParakeetModel* models[2] = {&model, &other};
  for (ParakeetModel* m : models) static_cast<void>(m->tokens(samples, parameters));  // warm-up
  for (int r = 0; r < repeat; ++r) {
    for (int i = 0; i < 2; ++i) {
      const auto start = Clock::now();
      static_cast<void>(models[i]->tokens(samples, parameters));
      times[i].push_back(seconds_since(start));
    }
  }
  std::printf("alternating_rtf%g=%.4f alternating_rtf%g_reference=%.4f\n", seconds,
              median(times[0]) / seconds, seconds, median(times[1]) / seconds);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: corvane-bench-speech-runtime MODEL_DIR [--threads N] [--seconds S,...] "
                 "[--repeat R] [--peak] [--cold] [--kernels NAME] [--compare NAME]\n"
                 "       corvane-bench-speech-runtime --bandwidth [--threads N]\n"
                 "       corvane-bench-speech-runtime --vnni-peak [--threads N]\n"
                 "       corvane-bench-speech-runtime --kernels-here\n");
    return 2;
  }
  if (std::string_view(argv[1]) == "--kernels-here") {
    std::string names;
    for (const std::string_view name : kKernelNames) {
      if (kernels_named(name)) names += (names.empty() ? "" : ",") + std::string(name);
    }
    std::printf("kernels_here=%s best=%s\n", names.c_str(), best_kernels().name);
    return 0;
  }
  RuntimeOptions options;
  std::vector<double> durations = {10.0};
  int repeat = 5;
  bool peak = false;
  bool cold = false;
  const bool bandwidth = std::string_view(argv[1]) == "--bandwidth";
  const bool vnni_peak = std::string_view(argv[1]) == "--vnni-peak";
  const KernelTable* reference = nullptr;
  auto table = [](const char* name) {
    const KernelTable* found = kernels_named(name);
    if (!found) {
      std::fprintf(stderr, "corvane-bench-speech-runtime: no kernels %s on this processor\n", name);
      std::exit(2);
    }
    return found;
  };
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--threads" && i + 1 < argc) {
      options.threads = std::atoi(argv[++i]);
    } else if (arg == "--seconds" && i + 1 < argc) {
      durations.clear();
      std::string list = argv[++i];
      for (std::size_t pos = 0; pos <= list.size();) {
        const std::size_t comma = std::min(list.find(',', pos), list.size());
        durations.push_back(std::atof(list.substr(pos, comma - pos).c_str()));
        pos = comma + 1;
      }
    } else if (arg == "--repeat" && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--peak") {
      peak = true;
    } else if (arg == "--cold") {
      cold = true;
    } else if (arg == "--kernels" && i + 1 < argc) {
      options.kernels = table(argv[++i]);
    } else if (arg == "--compare" && i + 1 < argc) {
      reference = table(argv[++i]);
    } else {
      std::fprintf(stderr, "corvane-bench-speech-runtime: unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  if (vnni_peak) {
    const int threads = options.threads > 0 ? options.threads : ThreadPool::available_processors();
    std::printf(
        "machine_gops_vnni=%.0f machine_gops_vnni256=%.0f machine_gops_avx2_int8=%.0f "
        "machine_gflops_fma256=%.0f threads=%d\n",
        dot_peak(threads, true), dot_peak(threads, false), avx2_step_peak(threads, true),
        avx2_step_peak(threads, false), threads);
    return 0;
  }
  if (bandwidth) {
    const int threads = options.threads > 0 ? options.threads : ThreadPool::available_processors();
    std::printf("read_gbps=%.1f threads=%d\n", read_bandwidth(threads), threads);
    return 0;
  }
  const auto load_start = Clock::now();
  auto loaded = ParakeetModel::load(argv[1], options);
  if (!loaded) {
    std::fprintf(stderr, "corvane-bench-speech-runtime: %s\n", loaded.error().c_str());
    return 1;
  }
  ParakeetModel& model = **loaded;
  std::printf("load_ms=%.0f threads=%d kernels=%s encoder_stored_bytes=%zu\n",
              seconds_since(load_start) * 1000, model.threads(), model.kernels().name,
              model.encoder_weight_bytes());

  const corvane::worker::GenerationParameters parameters;
  const auto first_chunk = [&](const std::vector<float>& samples) {
    return std::span<const float>(
        samples.data(),
        std::min<std::size_t>(samples.size(),
                              static_cast<std::size_t>(parameters.chunk_duration_s * 16000)));
  };
  if (reference) {
    RuntimeOptions other_options = options;
    other_options.kernels = reference;
    auto other = ParakeetModel::load(argv[1], other_options);
    if (!other) {
      std::fprintf(stderr, "corvane-bench-speech-runtime: %s\n", other.error().c_str());
      return 1;
    }
    std::printf("compared with kernels=%s\n", reference->name);
    const std::vector<float> samples = audio(durations[0]);
    compare(model, **other, first_chunk(samples), model.encoder_layers());
    alternate(model, **other, samples, durations[0], repeat);
    return 0;
  }
  for (std::size_t d = 0; d < durations.size(); ++d) {
    const std::vector<float> samples = audio(durations[d]);
    const auto warm_start = Clock::now();
    std::size_t tokens = cold ? 0 : model.tokens(samples, parameters)->size();  // warm-up
    const double warm_ms = seconds_since(warm_start) * 1000;
    std::vector<double> times, encoder_times, outside, decoder_times;
    std::uint64_t bytes = 0, request_flops = 0, encoder_flops = 0, encoder_bytes = 0;
    const std::span<const float> first = first_chunk(samples);
    for (int r = 0; r < repeat; ++r) {
      const std::uint64_t bytes_before = model.weight_bytes(), flops_before = model.matrix_flops();
      const auto start = Clock::now();
      tokens = model.tokens(samples, parameters)->size();
      times.push_back(seconds_since(start));
      bytes = model.weight_bytes() - bytes_before;
      request_flops = model.matrix_flops() - flops_before;
      if (d == 0 && !cold) {
        // The encoder right after the request, so that the two see the same machine.
        const std::uint64_t before = model.matrix_flops(), weights_before = model.weight_bytes();
        const auto encoder_start = Clock::now();
        const FeatureMatrix encoded = model.encode(model.features(first));
        encoder_times.push_back(seconds_since(encoder_start));
        encoder_flops = model.matrix_flops() - before;
        encoder_bytes = model.weight_bytes() - weights_before;
        outside.push_back(times.back() - encoder_times.back());
        const auto decoder_start = Clock::now();
        model.decode(encoded, parameters.max_tokens);
        decoder_times.push_back(seconds_since(decoder_start));
      }
    }
    const double rtf = median(times) / durations[d];
    std::printf("rtf%g=%.4f ms%g=%.1f tokens%g=%zu", durations[d], rtf, durations[d],
                median(times) * 1000, durations[d], tokens);
    if (!cold) std::printf(" first_ms%g=%.1f", durations[d], warm_ms);
    if (d == 0) {
      std::printf(" weight_bytes%g=%llu weight_gbps%g=%.1f bytes_per_flop%g=%.4f", durations[d],
                  static_cast<unsigned long long>(bytes), durations[d],
                  static_cast<double>(bytes) / median(times) / 1e9, durations[d],
                  static_cast<double>(bytes) /
                      static_cast<double>(std::max<std::uint64_t>(request_flops, 1)));
    }
    std::printf("\n");
    if (!encoder_times.empty()) {
      std::printf(
          "encoder_ms=%.1f encoder_gflop=%.1f encoder_gflops=%.0f outside_ms%g=%.2f "
          "decoder_ms%g=%.2f encoder_weight_bytes%g=%llu decoder_weight_bytes%g=%llu\n",
          median(encoder_times) * 1000, encoder_flops / 1e9,
          encoder_flops / median(encoder_times) / 1e9, durations[d], median(outside) * 1000,
          durations[d], median(decoder_times) * 1000, durations[d],
          static_cast<unsigned long long>(encoder_bytes), durations[d],
          static_cast<unsigned long long>(bytes - encoder_bytes));
    }
  }
  if (peak) {
    std::printf("machine_gflops=%.0f", kernel_peak(model.kernels(), model.threads()));
    if (model.kernels().tile_int8) {
      std::printf(" machine_gops_int8=%.0f", int8_peak(model.kernels(), model.threads()));
    }
    std::printf("\n");
  }
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak_rss_bytes=%lld\n", static_cast<long long>(usage.ru_maxrss) * 1024);
  return 0;
}
