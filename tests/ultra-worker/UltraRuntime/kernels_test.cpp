// The matrix kernels against a plain double-precision reference with the same bfloat16 operand
// rounding, for every kernel table this processor runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "UltraRuntime/Bfloat16.hpp"
#include "UltraRuntime/Kernels.hpp"
#include "UltraRuntime/MatrixEngine.hpp"
#include "UltraRuntime/ThreadPool.hpp"

namespace corvane::ultra_runtime {
namespace {

std::vector<const KernelTable*> tables() {
  std::vector<const KernelTable*> t;
  for (const std::string_view name : kKernelNames) {
    if (const KernelTable* table = kernels_named(name)) t.push_back(table);
  }
  return t;
}

// The tables with the integer path; a test of that path skips when the processor has none.
std::vector<const KernelTable*> integer_tables() {
  std::vector<const KernelTable*> t;
  for (const KernelTable* table : tables()) {
    if (table->tile_int8) t.push_back(table);
  }
  return t;
}

// A matrix in one of the storage kinds, with the float values it stands for.
struct TestMatrix {
  MatrixRef ref;
  std::vector<std::uint8_t> data, scales, biases;
  std::vector<float> values;  // rows x cols, dequantised
};

void put(std::vector<std::uint8_t>& out, std::size_t at, ScalarKind kind, float v) {
  if (kind == ScalarKind::f32) {
    std::memcpy(out.data() + at, &v, 4);
  } else {
    const std::uint16_t h = kind == ScalarKind::bf16 ? float_to_bfloat16(v) : float_to_float16(v);
    std::memcpy(out.data() + at, &h, 2);
  }
}

float stored(ScalarKind kind, float v) {
  if (kind == ScalarKind::bf16) return round_to_bfloat16(v);
  if (kind == ScalarKind::f16) return float16_to_float(float_to_float16(v));
  return v;
}

// `offset` shifts the data by that many bytes to test unaligned tensors.
TestMatrix make_matrix(MatrixRef::Kind kind, int rows, int cols, std::mt19937& rng,
                       ScalarKind scale_kind = ScalarKind::bf16, int group = 64, int offset = 0) {
  TestMatrix m;
  m.ref.kind = kind;
  m.ref.rows = rows;
  m.ref.cols = cols;
  m.values.resize(static_cast<std::size_t>(rows) * cols);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  if (kind == MatrixRef::Kind::q8) {
    const int groups = cols / group;
    const std::size_t ss = scale_kind == ScalarKind::f32 ? 4 : 2;
    m.data.resize(static_cast<std::size_t>(rows) * cols + offset);
    m.scales.resize(static_cast<std::size_t>(rows) * groups * ss + offset);
    m.biases.resize(m.scales.size());
    for (int r = 0; r < rows; ++r) {
      for (int g = 0; g < groups; ++g) {
        const float scale = stored(scale_kind, 0.01f + 0.02f * std::abs(normal(rng)));
        const float bias = stored(scale_kind, normal(rng));
        put(m.scales, offset + (static_cast<std::size_t>(r) * groups + g) * ss, scale_kind, scale);
        put(m.biases, offset + (static_cast<std::size_t>(r) * groups + g) * ss, scale_kind, bias);
        for (int i = 0; i < group; ++i) {
          const int c = g * group + i;
          const auto q = static_cast<std::uint8_t>(rng() & 0xff);
          m.data[offset + static_cast<std::size_t>(r) * cols + c] = q;
          m.values[static_cast<std::size_t>(r) * cols + c] = scale * q + bias;
        }
      }
    }
    m.ref.row_bytes = static_cast<std::size_t>(cols);
    m.ref.scales = m.scales.data() + offset;
    m.ref.biases = m.biases.data() + offset;
    m.ref.scale_row_bytes = static_cast<std::size_t>(groups) * ss;
    m.ref.scale_kind = scale_kind;
    m.ref.group_size = group;
  } else {
    const ScalarKind element = kind == MatrixRef::Kind::bf16  ? ScalarKind::bf16
                               : kind == MatrixRef::Kind::f16 ? ScalarKind::f16
                                                              : ScalarKind::f32;
    const std::size_t size = element == ScalarKind::f32 ? 4 : 2;
    m.data.resize(static_cast<std::size_t>(rows) * cols * size + offset);
    for (std::size_t i = 0; i < m.values.size(); ++i) {
      m.values[i] = stored(element, normal(rng));
      put(m.data, offset + i * size, element, m.values[i]);
    }
    m.ref.row_bytes = static_cast<std::size_t>(cols) * size;
  }
  m.ref.data = m.data.data() + offset;
  return m;
}

TEST(Kernels, DequantizeGivesTheRoundedValueOfEveryKindAndPadsWithZeros) {
  struct Case {
    MatrixRef::Kind kind;
    ScalarKind scales;
    int rows, cols, offset;
  };
  const Case cases[] = {
      {MatrixRef::Kind::q8, ScalarKind::bf16, 5, 192, 0},
      {MatrixRef::Kind::q8, ScalarKind::f16, 3, 128, 1},
      {MatrixRef::Kind::q8, ScalarKind::f32, 2, 64, 3},
      {MatrixRef::Kind::bf16, ScalarKind::bf16, 4, 70, 0},
      {MatrixRef::Kind::f16, ScalarKind::bf16, 3, 45, 1},
      {MatrixRef::Kind::f32, ScalarKind::bf16, 3, 37, 2},
  };
  std::mt19937 rng(1);
  for (const KernelTable* k : tables()) {
    for (const Case& c : cases) {
      TestMatrix m = make_matrix(c.kind, c.rows, c.cols, rng, c.scales, 64, c.offset);
      // A window that starts inside the matrix and runs past its last row and column.
      const int row0 = 1, rows = c.rows + 2, col0 = 3, cols = c.cols + 5;
      std::vector<std::uint16_t> out(static_cast<std::size_t>(rows) * cols, 0xffff);
      k->dequantize(m.ref, row0, rows, col0, cols, out.data(), cols);
      for (int r = 0; r < rows; ++r) {
        for (int col = 0; col < cols; ++col) {
          const int mr = row0 + r, mc = col0 + col;
          const float expected =
              (mr < c.rows && mc < c.cols)
                  ? round_to_bfloat16(m.values[static_cast<std::size_t>(mr) * c.cols + mc])
                  : 0.0f;
          ASSERT_EQ(bfloat16_to_float(out[static_cast<std::size_t>(r) * cols + col]), expected)
              << k->name << " kind " << static_cast<int>(c.kind) << " at " << r << "," << col;
        }
      }
    }
  }
}

TEST(Kernels, ConversionsToBfloat16RoundTiesToEvenAndKeepNaNs) {
  // Bit patterns at the rounding's edges, in the vector blocks of every table (the first 32
  // values) and in the scalar tail: ties to even both ways, carries into the exponent, the
  // largest float (rounds to infinity), infinities and NaNs (one whose payload is only in the
  // bits that rounding drops, and a quiet one with a full payload).
  const std::uint32_t patterns[] = {0x3f808000u, 0x3f818000u, 0x3f80ffffu, 0x3fffffffu,
                                    0x7f7fffffu, 0x7f800000u, 0xff800000u, 0x7f800001u,
                                    0x7fffffffu, 0xffc00001u, 0x00000000u, 0x80000000u,
                                    0xbf808001u, 0x4049fdb0u, 0x3f7fff80u, 0xc0000000u};
  std::vector<float> row;
  for (int i = 0; i < 40; ++i) row.push_back(std::bit_cast<float>(patterns[i % 16]));
  MatrixRef m;
  m.kind = MatrixRef::Kind::f32;
  m.rows = 1;
  m.cols = static_cast<int>(row.size());
  m.data = reinterpret_cast<const std::uint8_t*>(row.data());
  m.row_bytes = row.size() * sizeof(float);
  // The same values as a packed operand's rows: one column, 40 rows.
  const PackSource column{row.data(), 1, m.cols, 1};
  const std::size_t stride = row.size() * kPanelWidth;
  for (const KernelTable* table : tables()) {
    std::vector<std::uint16_t> out(row.size());
    table->dequantize(m, 0, 1, 0, m.cols, out.data(), out.size());
    std::vector<std::uint16_t> packed(stride);
    table->pack(column, 0, m.cols, 0, 1, packed.data(), stride);
    for (std::size_t i = 0; i < row.size(); ++i) {
      const std::uint16_t expected = float_to_bfloat16(row[i]);
      EXPECT_EQ(out[i], expected) << table->name << " dequantised, value " << i;
      EXPECT_EQ(packed[i / 2 * 2 * kPanelWidth + i % 2], expected)
          << table->name << " packed, row " << i;
    }
  }
}

// C = W X + bias, in double from bfloat16-rounded operands.
std::vector<double> reference_product(const TestMatrix& w, const std::vector<float>& x, int k,
                                      int m, const std::vector<float>& bias) {
  std::vector<double> c(static_cast<std::size_t>(w.ref.rows) * m, 0.0);
  for (int r = 0; r < w.ref.rows; ++r) {
    for (int j = 0; j < m; ++j) {
      double acc = bias.empty() ? 0.0 : bias[r];
      for (int i = 0; i < k; ++i) {
        acc +=
            static_cast<double>(round_to_bfloat16(w.values[static_cast<std::size_t>(r) * k + i])) *
            round_to_bfloat16(x[static_cast<std::size_t>(i) * m + j]);
      }
      c[static_cast<std::size_t>(r) * m + j] = acc;
    }
  }
  return c;
}

std::vector<float> normal_values(std::size_t n, std::mt19937& rng) {
  std::normal_distribution<float> normal(0.0f, 1.0f);
  std::vector<float> v(n);
  for (auto& x : v) x = normal(rng);
  return v;
}

// A product's bias and output (row stride ldc, random start values for a residual to add to).
struct RandomOutput {
  std::vector<float> bias;
  std::size_t ldc;
  std::vector<float> start, out;
};

RandomOutput random_output(int n, int m, std::mt19937& rng) {
  RandomOutput o;
  o.bias = normal_values(static_cast<std::size_t>(n), rng);
  o.ldc = (static_cast<std::size_t>(m) + 15) / 16 * 16;
  o.start = normal_values(static_cast<std::size_t>(n) * o.ldc, rng);
  o.out = o.start;
  return o;
}

// What a product's epilogue makes of the sum e at (r, j): the activation, or the residual added to
// the output's start value.
struct Epilogue {
  Activation act;
  float residual;
  const std::vector<float>& start;
  std::size_t ldc;
  double operator()(double e, int r, int j) const {
    if (act == Activation::relu) e = std::max(e, 0.0);
    if (act == Activation::silu) e = e / (1.0 + std::exp(-e));
    if (residual != 0.0f) e = start[static_cast<std::size_t>(r) * ldc + j] + residual * e;
    return e;
  }
};

TEST(Kernels, ProductsMatchTheReferenceForShapesEpiloguesAndThreads) {
  struct Case {
    MatrixRef::Kind kind;
    int n, k, m;
    Activation act;
    float residual;
    int threads;
  };
  const Case cases[] = {
      {MatrixRef::Kind::q8, 8, 64, 16, Activation::none, 0.0f, 1},
      {MatrixRef::Kind::q8, 37, 192, 50, Activation::silu, 0.0f, 3},
      {MatrixRef::Kind::q8, 130, 1088, 21, Activation::relu, 0.0f, 4},  // K spans blocks
      // An operand over the second-level cache's share: blocks of K outside, rows inside.
      {MatrixRef::Kind::q8, 100, 1088, 520, Activation::silu, 0.0f, 1},
      {MatrixRef::Kind::bf16, 16, 1030, 33, Activation::none, 0.5f, 2},
      {MatrixRef::Kind::bf16, 5, 7, 1, Activation::none, 0.0f, 1},     // odd K, partial tile
      {MatrixRef::Kind::bf16, 64, 96, 40, Activation::none, 0.0f, 2},  // rows read in place
      {MatrixRef::Kind::f16, 9, 31, 17, Activation::silu, 0.0f, 2},
      {MatrixRef::Kind::f32, 24, 100, 64, Activation::none, 1.0f, 4},
  };
  std::mt19937 rng(2);
  for (const KernelTable* table : tables()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message()
                   << table->name << " N=" << c.n << " K=" << c.k << " M=" << c.m);
      TestMatrix w = make_matrix(c.kind, c.n, c.k, rng);
      const std::vector<float> x = normal_values(static_cast<std::size_t>(c.k) * c.m, rng);
      RandomOutput o = random_output(c.n, c.m, rng);

      ThreadPool pool(c.threads);
      MatrixEngine engine(pool, *table);
      AlignedBuffer<std::uint16_t> packed;
      const PackedOperand px =
          engine.pack(PackSource{x.data(), static_cast<std::size_t>(c.m), c.k, c.m}, packed);
      engine.multiply(w.ref, px,
                      ProductOutput{o.out.data(), o.ldc, o.bias.data(), c.act, c.residual});

      const auto expected = reference_product(w, x, c.k, c.m, o.bias);
      const Epilogue epilogue{c.act, c.residual, o.start, o.ldc};
      for (int r = 0; r < c.n; ++r) {
        for (int j = 0; j < c.m; ++j) {
          const double e = epilogue(expected[static_cast<std::size_t>(r) * c.m + j], r, j);
          ASSERT_NEAR(o.out[static_cast<std::size_t>(r) * o.ldc + j], e,
                      1e-4 * (1.0 + std::abs(e)) + 1e-4 * std::sqrt(c.k))
              << "at " << r << "," << j;
        }
      }
    }
  }
}

TEST(Kernels, ATileTakesAnyLengthOfKWithItsEpilogueOnce) {
  // Direct calls, as the products make none: K longer than the products' blocks (and not a
  // multiple of them), none at all (the bias alone), and a tile's last rows left out.
  struct Case {
    int pairs, panels;
    bool fewer_rows;
    Activation act;
    float residual;
  };
  const Case cases[] = {
      {600, 2, true, Activation::silu, 0.0f},
      {300, 1, false, Activation::none, 0.5f},
      {257, 3, true, Activation::relu, 0.0f},
      {0, 1, true, Activation::none, 0.0f},
  };
  std::mt19937 rng(7);
  for (const KernelTable* table : tables()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << table->name << " pairs=" << c.pairs);
      const int rows = c.fewer_rows ? table->tile_rows - 1 : table->tile_rows;
      const int k = 2 * c.pairs, m = c.panels * kPanelWidth;
      const std::size_t ldw = static_cast<std::size_t>(k) + 6;
      // Rows beyond `rows` are zero, as the contract asks.
      std::vector<std::uint16_t> w(static_cast<std::size_t>(table->tile_rows) * ldw, 0);
      std::vector<float> wv(static_cast<std::size_t>(rows) * k);
      for (int r = 0; r < rows; ++r) {
        for (int i = 0; i < k; ++i) {
          const float v = round_to_bfloat16(normal_values(1, rng)[0]);
          w[static_cast<std::size_t>(r) * ldw + i] = float_to_bfloat16(v);
          wv[static_cast<std::size_t>(r) * k + i] = v;
        }
      }
      const std::vector<float> x = normal_values(static_cast<std::size_t>(k) * m, rng);
      const std::size_t stride = static_cast<std::size_t>(std::max(1, k)) * kPanelWidth;
      std::vector<std::uint16_t> xp(stride * c.panels);
      if (k > 0) {
        table->pack(PackSource{x.data(), static_cast<std::size_t>(m), k, m}, 0, k, 0, c.panels,
                    xp.data(), stride);
      }
      RandomOutput o = random_output(table->tile_rows, m, rng);
      table->tile(w.data(), ldw, rows, xp.data(), stride, c.panels, c.pairs,
                  TileOutput{o.out.data(), o.ldc, o.bias.data(), c.act, c.residual}, {});
      const Epilogue epilogue{c.act, c.residual, o.start, o.ldc};
      for (int r = 0; r < rows; ++r) {
        for (int j = 0; j < m; ++j) {
          double e = o.bias[r];
          for (int i = 0; i < k; ++i) {
            e += static_cast<double>(wv[static_cast<std::size_t>(r) * k + i]) *
                 round_to_bfloat16(x[static_cast<std::size_t>(i) * m + j]);
          }
          e = epilogue(e, r, j);
          ASSERT_NEAR(o.out[static_cast<std::size_t>(r) * o.ldc + j], e,
                      1e-4 * (1.0 + std::abs(e)) + 1e-4 * std::sqrt(k))
              << "at " << r << "," << j;
        }
      }
      // The row left out is not written.
      for (int j = 0; c.fewer_rows && j < m; ++j) {
        const std::size_t at = static_cast<std::size_t>(rows) * o.ldc + j;
        ASSERT_EQ(o.out[at], o.start[at]) << "row " << rows << " written at " << j;
      }
    }
  }
}

TEST(Kernels, PackingAppliesColumnNormalisationAndRowAffineAndZeroPads) {
  const int k = 5, m = 19;
  std::vector<float> x(static_cast<std::size_t>(k) * m), mean(m), rstd(m), scale(k), shift(k);
  for (int i = 0; i < k * m; ++i) x[i] = 0.1f * static_cast<float>(i % 17) - 0.5f;
  for (int j = 0; j < m; ++j) {
    mean[j] = 0.01f * j;
    rstd[j] = 1.0f + 0.1f * j;
  }
  for (int i = 0; i < k; ++i) {
    scale[i] = 0.5f + i;
    shift[i] = -0.25f * i;
  }
  const PackSource src{
      x.data(),    static_cast<std::size_t>(m), k, m, mean.data(), rstd.data(), scale.data(),
      shift.data()};
  for (const KernelTable* table : tables()) {
    const std::size_t stride = 6 * kPanelWidth;  // 3 pairs of rows
    std::vector<std::uint16_t> xp(2 * stride, 0xffff);
    table->pack(src, 0, 6, 0, 2, xp.data(), stride);
    for (int p = 0; p < 2; ++p) {
      for (int row = 0; row < 6; ++row) {
        for (int lane = 0; lane < kPanelWidth; ++lane) {
          const int col = p * kPanelWidth + lane;
          float expected = 0.0f;
          if (row < k && col < m) {
            expected = round_to_bfloat16((x[static_cast<std::size_t>(row) * m + col] - mean[col]) *
                                             rstd[col] * scale[row] +
                                         shift[row]);
          }
          const std::uint16_t got =
              xp[p * stride + static_cast<std::size_t>(row / 2) * 2 * kPanelWidth + 2 * lane +
                 row % 2];
          ASSERT_NEAR(bfloat16_to_float(got), expected, std::abs(expected) * 0.008 + 1e-6)
              << table->name << " row " << row << " col " << col;
        }
      }
    }
  }
}

// X (K x M, row-major) quantised as the integer path defines it, in float32 as the kernels
// compute it: per column and group of 64 rows, scale = peak * (1 / 127) and x8 = round(x * (127 /
// peak)), ties to even.
struct QuantisedX {
  std::vector<std::int8_t> q;  // K x M
  std::vector<float> scale;    // groups x M
};

QuantisedX quantise(const std::vector<float>& x, int k, int m) {
  QuantisedX out{std::vector<std::int8_t>(x.size()),
                 std::vector<float>(static_cast<std::size_t>(k / kInt8Group) * m)};
  for (int g = 0; g < k / kInt8Group; ++g) {
    for (int j = 0; j < m; ++j) {
      float peak = 0.0f;
      for (int i = g * kInt8Group; i < (g + 1) * kInt8Group; ++i) {
        peak = std::max(peak, std::abs(x[static_cast<std::size_t>(i) * m + j]));
      }
      const float inverse = peak > 0.0f ? 127.0f / peak : 0.0f;
      out.scale[static_cast<std::size_t>(g) * m + j] = peak * (1.0f / 127.0f);
      for (int i = g * kInt8Group; i < (g + 1) * kInt8Group; ++i) {
        const std::size_t at = static_cast<std::size_t>(i) * m + j;
        out.q[at] = static_cast<std::int8_t>(std::nearbyint(x[at] * inverse));
      }
    }
  }
  return out;
}

// A layer norm's statistics and affine map for a packed source, and the values it stands for.
struct NormalisedX {
  std::vector<float> x, mean, rstd, gamma, beta, values;
  PackSource source(int k, int m) const {
    return PackSource{
        x.data(),   static_cast<std::size_t>(m), k, m, mean.data(), rstd.data(), gamma.data(),
        beta.data()};
  }
};

NormalisedX normalised_input(int k, int m, std::mt19937& rng) {
  std::normal_distribution<float> normal(0.0f, 1.0f);
  NormalisedX n;
  n.x.resize(static_cast<std::size_t>(k) * m);
  for (auto& v : n.x) v = normal(rng);
  for (int j = 0; j < m; ++j) {
    n.mean.push_back(0.1f * normal(rng));
    n.rstd.push_back(1.0f + 0.1f * std::abs(normal(rng)));
  }
  for (int i = 0; i < k; ++i) {
    n.gamma.push_back(1.0f + 0.2f * normal(rng));
    n.beta.push_back(0.1f * normal(rng));
  }
  // The same operations in the same order as the packing kernels.
  n.values.resize(n.x.size());
  for (int i = 0; i < k; ++i) {
    for (int j = 0; j < m; ++j) {
      const std::size_t at = static_cast<std::size_t>(i) * m + j;
      const float centred = (n.x[at] - n.mean[j]) * n.rstd[j];
      n.values[at] = centred * n.gamma[i] + n.beta[i];
    }
  }
  return n;
}

// C = W X8 + bias in double from the quantised X, and the sum of the terms' magnitudes (for the
// float32 rounding a kernel may add), and the bound of the quantisation's own error against
// the unquantised X: half a step, scale / 2, per value.
struct Int8Reference {
  std::vector<double> c, magnitude, bound, exact;
};

Int8Reference int8_reference(const TestMatrix& w, const std::vector<float>& x, int k, int m,
                             const std::vector<float>& bias) {
  const QuantisedX xq = quantise(x, k, m);
  Int8Reference ref;
  const std::size_t size = static_cast<std::size_t>(w.ref.rows) * m;
  ref.c.assign(size, 0.0);
  ref.magnitude.assign(size, 0.0);
  ref.bound.assign(size, 0.0);
  ref.exact.assign(size, 0.0);
  for (int r = 0; r < w.ref.rows; ++r) {
    for (int j = 0; j < m; ++j) {
      const std::size_t at = static_cast<std::size_t>(r) * m + j;
      ref.c[at] = ref.exact[at] = bias.empty() ? 0.0 : bias[r];
      for (int i = 0; i < k; ++i) {
        const double wv = w.values[static_cast<std::size_t>(r) * k + i];
        const double scale = xq.scale[static_cast<std::size_t>(i / kInt8Group) * m + j];
        const double term = wv * scale * xq.q[static_cast<std::size_t>(i) * m + j];
        ref.c[at] += term;
        ref.magnitude[at] += std::abs(term);
        ref.bound[at] += std::abs(wv) * scale / 2;
        ref.exact[at] += wv * x[static_cast<std::size_t>(i) * m + j];
      }
    }
  }
  return ref;
}

TEST(Kernels, VectorProductsMatchTheReferenceAloneAndTogether) {
  // Together, the products share one parallel loop whose tasks each take several steps of rows,
  // so the rows of one product are split across tasks and the last task of each is partial.
  struct Shape {
    MatrixRef::Kind kind;
    int n, k;
    bool bias;
    ScalarKind scales = ScalarKind::bf16;
  };
  const Shape shapes[] = {{MatrixRef::Kind::q8, 300, 640, true},
                          {MatrixRef::Kind::bf16, 75, 64, true},
                          {MatrixRef::Kind::f32, 75, 63, false},
                          {MatrixRef::Kind::bf16, 1000, 32, false},
                          {MatrixRef::Kind::q8, 1, 128, true},
                          {MatrixRef::Kind::q8, 70, 192, false, ScalarKind::f32},
                          // K not a multiple of the vectors' width, shorter than one.
                          {MatrixRef::Kind::bf16, 33, 50, true},
                          {MatrixRef::Kind::f16, 7, 6, false}};
  std::mt19937 rng(3);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  struct Product {
    TestMatrix w;
    std::vector<float> x, bias, y;
  };
  std::vector<Product> products;
  for (const Shape& s : shapes) {
    Product p{make_matrix(s.kind, s.n, s.k, rng, s.scales),
              std::vector<float>(static_cast<std::size_t>(s.k)),
              {},
              std::vector<float>(static_cast<std::size_t>(s.n))};
    for (auto& v : p.x) v = normal(rng);
    if (s.bias) p.bias.resize(static_cast<std::size_t>(s.n));
    for (auto& v : p.bias) v = normal(rng);
    products.push_back(std::move(p));
  }
  // On the integer path the q8 products take the vector quantised as a column of the integer
  // form is: against that, only float32 rounding remains.
  auto check = [&](const MatrixEngine& engine, const Product& p, const char* how) {
    const int k = p.w.ref.cols;
    const bool integer = engine.vector_integer(p.w.ref);
    const auto expected = integer ? int8_reference(p.w, p.x, k, 1, p.bias).c
                                  : reference_product(p.w, p.x, k, 1, p.bias);
    for (int r = 0; r < p.w.ref.rows; ++r) {
      ASSERT_NEAR(p.y[r], expected[r], 1e-4 * (1.0 + std::abs(expected[r])) + 1e-4 * std::sqrt(k))
          << engine.kernels().name << " " << how << ", kind " << static_cast<int>(p.w.ref.kind)
          << " rows " << p.w.ref.rows << ", row " << r << (integer ? ", integer" : "");
    }
  };
  for (const KernelTable* table : tables()) {
    for (int threads : {1, 3}) {
      ThreadPool pool(threads);
      MatrixEngine engine(pool, *table);
      EXPECT_EQ(engine.vector_integer(products[0].w.ref), table->dot_rows_int8 != nullptr)
          << table->name;
      for (Product& p : products) {
        std::fill(p.y.begin(), p.y.end(), NAN);
        engine.multiply_vector(p.w.ref, p.x.data(), p.y.data(),
                               p.bias.empty() ? nullptr : p.bias.data());
        check(engine, p, "alone");
      }
      std::vector<MatrixEngine::VectorProduct> together;
      for (Product& p : products) {
        std::fill(p.y.begin(), p.y.end(), NAN);
        together.push_back(
            {&p.w.ref, p.x.data(), p.y.data(), p.bias.empty() ? nullptr : p.bias.data()});
      }
      engine.multiply_vectors(together);
      for (const Product& p : products) check(engine, p, "together");
    }
  }
}

// Stored weights 0 and 255 only, in runs of two, against activations of one magnitude (int8
// values of +-127) with signs in runs of two: a pair of byte products sums to about +-64770,
// past what 16 bits hold.
void extremes(TestMatrix& w, NormalisedX& x, int k, int m) {
  for (int r = 0; r < w.ref.rows; ++r) {
    for (int i = 0; i < k; ++i) {
      const std::size_t at = static_cast<std::size_t>(r) * k + i;
      w.data[at] = (i / 2 + r) % 3 == 0 ? 0 : 255;
      w.values[at] = w.ref.value(r, i);
    }
  }
  std::fill(x.mean.begin(), x.mean.end(), 0.0f);
  std::fill(x.rstd.begin(), x.rstd.end(), 1.0f);
  std::fill(x.gamma.begin(), x.gamma.end(), 1.0f);
  std::fill(x.beta.begin(), x.beta.end(), 0.0f);
  for (int i = 0; i < k; ++i) {
    for (int j = 0; j < m; ++j) {
      const std::size_t at = static_cast<std::size_t>(i) * m + j;
      x.x[at] = x.values[at] = (i / 2 + j) % 2 == 0 ? 0.75f : -0.75f;
    }
  }
}

TEST(Kernels, IntegerProductsMatchTheQuantisedReferenceForShapesEpiloguesAndThreads) {
  if (integer_tables().empty()) GTEST_SKIP() << "this processor has no integer path";
  struct Case {
    int n, k, m;
    Activation act;
    float residual;
    int threads;
    ScalarKind scales;
  };
  const Case cases[] = {
      {8, 64, 16, Activation::none, 0.0f, 1, ScalarKind::bf16},      // one group, one panel
      {37, 192, 50, Activation::silu, 0.0f, 3, ScalarKind::f16},     // a partial tile and panel
      {130, 1088, 21, Activation::relu, 0.0f, 4, ScalarKind::f32},   // K over several chunks
      {70, 1088, 600, Activation::relu, 0.0f, 4, ScalarKind::f32},   // a wide operand's blocks
      {5, 320, 33, Activation::none, 0.5f, 2, ScalarKind::bf16},     // three panels, residual
      {100, 256, 125, Activation::none, 1.0f, 8, ScalarKind::bf16},  // an encoder's 8 panels
      {9, 1088, 100, Activation::silu, 0.0f, 2, ScalarKind::f16},    // 4 + 3 panels, 2 chunks
      {3, 128, 1, Activation::none, 0.0f, 1, ScalarKind::bf16},      // one column
      // Weights at the ends of their range against activations at theirs, so that pairs of
      // products sum past 16 bits (below).
      {13, 256, 40, Activation::none, 0.0f, 2, ScalarKind::bf16},
  };
  for (const KernelTable* table : integer_tables()) {
    std::mt19937 rng(5);
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message()
                   << table->name << " N=" << c.n << " K=" << c.k << " M=" << c.m);
      TestMatrix w = make_matrix(MatrixRef::Kind::q8, c.n, c.k, rng, c.scales);
      NormalisedX x = normalised_input(c.k, c.m, rng);
      if (&c == &cases[std::size(cases) - 1]) extremes(w, x, c.k, c.m);
      RandomOutput o = random_output(c.n, c.m, rng);

      ThreadPool pool(c.threads);
      MatrixEngine engine(pool, *table);
      ASSERT_TRUE(engine.integer(w.ref));
      AlignedBuffer<std::uint16_t> packed;
      const PackedOperand px = engine.pack_for(w.ref, x.source(c.k, c.m), packed);
      ASSERT_TRUE(px.integer());
      engine.multiply(w.ref, px,
                      ProductOutput{o.out.data(), o.ldc, o.bias.data(), c.act, c.residual});

      const Int8Reference ref = int8_reference(w, x.values, c.k, c.m, o.bias);
      const Epilogue finish{c.act, c.residual, o.start, o.ldc};
      for (int r = 0; r < c.n; ++r) {
        for (int j = 0; j < c.m; ++j) {
          const std::size_t at = static_cast<std::size_t>(r) * c.m + j;
          const double got = o.out[static_cast<std::size_t>(r) * o.ldc + j];
          const double rounding = 1e-5 * (ref.magnitude[at] + std::abs(o.bias[r]) + 1.0);
          ASSERT_NEAR(got, finish(ref.c[at], r, j), rounding) << "at " << r << "," << j;
          // Against X itself the error is the quantisation's, within half a step per value.
          const double exact = finish(ref.exact[at], r, j);
          const double slope =
              c.act == Activation::none ? std::max(1.0f, std::abs(c.residual)) : 1.1;
          ASSERT_NEAR(got, exact, slope * ref.bound[at] + 2 * rounding) << "at " << r << "," << j;
        }
      }
    }
  }
}

TEST(Kernels, IntegerPackingQuantisesEachColumnsGroupsAndTilesTakeAnyGroupRange) {
  if (integer_tables().empty()) GTEST_SKIP() << "this processor has no integer path";
  for (const KernelTable* table : integer_tables()) {
    SCOPED_TRACE(table->name);
    // 17 groups (more than a tile converts scales for at once) and 19 columns, the second panel
    // mostly padding; column 3 is all zeros and gets scale 0.
    const int k = 17 * kInt8Group, m = 19, panels = 2, groups = 17;
    std::mt19937 rng(6);
    NormalisedX x = normalised_input(k, m, rng);
    for (int i = 0; i < k; ++i) {
      x.x[static_cast<std::size_t>(i) * m + 3] = x.mean[3];
      x.beta[i] = 0.0f;
    }
    for (int i = 0; i < k; ++i) {
      for (int j = 0; j < m; ++j) {
        const std::size_t at = static_cast<std::size_t>(i) * m + j;
        x.values[at] = (x.x[at] - x.mean[j]) * x.rstd[j] * x.gamma[i] + x.beta[i];
      }
    }
    const QuantisedX xq = quantise(x.values, k, m);
    const std::size_t panel_stride = static_cast<std::size_t>(k) * kPanelWidth;
    std::vector<std::int8_t> bytes(panels * panel_stride, 0x55);
    std::vector<float> group_data(static_cast<std::size_t>(panels) * groups * 2 * kPanelWidth, NAN);
    // In two calls, as the engine splits the work.
    table->pack_int8(x.source(k, m), 0, 5, 0, panels, bytes.data(), panel_stride, group_data.data(),
                     groups);
    table->pack_int8(x.source(k, m), 5, groups, 0, panels, bytes.data(), panel_stride,
                     group_data.data(), groups);
    for (int p = 0; p < panels; ++p) {
      for (int lane = 0; lane < kPanelWidth; ++lane) {
        const int j = p * kPanelWidth + lane;
        for (int g = 0; g < groups; ++g) {
          const float* data = group_data.data() + (static_cast<std::size_t>(p) * groups + g) * 32;
          const float scale = j < m ? xq.scale[static_cast<std::size_t>(g) * m + j] : 0.0f;
          ASSERT_EQ(data[lane], scale) << "scale of column " << j << " group " << g;
          if (j == 3) {
            ASSERT_EQ(scale, 0.0f);
          }
          int total = 0;
          for (int i = g * kInt8Group; i < (g + 1) * kInt8Group; ++i) {
            const std::int8_t expected = j < m ? xq.q[static_cast<std::size_t>(i) * m + j] : 0;
            total += expected;
            ASSERT_EQ(
                bytes[p * panel_stride + static_cast<std::size_t>(i / 4) * 64 + 4 * lane + i % 4],
                expected)
                << "row " << i << " column " << j;
          }
          ASSERT_FLOAT_EQ(data[kPanelWidth + lane], scale * static_cast<float>(total))
              << "sum of column " << j << " group " << g;
        }
      }
    }

    // One tile call over all 17 groups, rows 2..4 of a 5-row matrix.
    TestMatrix w = make_matrix(MatrixRef::Kind::q8, 5, k, rng);
    const std::size_t ldc = panels * kPanelWidth;
    std::vector<float> out(3 * ldc, NAN);
    const Int8Panels operand{bytes.data(), panel_stride, group_data.data(), groups};
    table->tile_int8(w.ref, 2, 3, 0, groups, operand, panels, TileOutput{out.data(), ldc});
    const Int8Reference ref = int8_reference(w, x.values, k, m, {});
    for (int r = 0; r < 3; ++r) {
      for (int j = 0; j < static_cast<int>(ldc); ++j) {
        const double expected = j < m ? ref.c[static_cast<std::size_t>(r + 2) * m + j] : 0.0;
        const double magnitude =
            j < m ? ref.magnitude[static_cast<std::size_t>(r + 2) * m + j] : 0.0;
        ASSERT_NEAR(out[r * ldc + j], expected, 1e-5 * (magnitude + 1.0)) << "at " << r << "," << j;
      }
    }
  }
}

TEST(Kernels, ProductsCountTheWeightBytesTheyRead) {
  // Per row of W: its values and, when quantised, a scale and a bias per group of 64 columns.
  struct Case {
    MatrixRef::Kind kind;
    int n, k, m;
    std::uint64_t row_bytes;
  };
  const Case cases[] = {
      {MatrixRef::Kind::q8, 40, 128, 20, 128 + 2 * 2 * 2},
      {MatrixRef::Kind::bf16, 9, 64, 1, 2 * 64},
      {MatrixRef::Kind::f32, 3, 16, 200, 4 * 16},  // few rows: the columns are split
  };
  std::mt19937 rng(4);
  ThreadPool pool(4);
  MatrixEngine engine(pool, best_kernels());
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "N=" << c.n << " K=" << c.k << " M=" << c.m);
    TestMatrix w = make_matrix(c.kind, c.n, c.k, rng);
    std::vector<float> x(static_cast<std::size_t>(c.k) * c.m, 0.5f);
    const std::size_t ldc = (static_cast<std::size_t>(c.m) + 15) / 16 * 16;
    std::vector<float> out(static_cast<std::size_t>(c.n) * ldc);
    AlignedBuffer<std::uint16_t> packed;
    const PackedOperand px =
        engine.pack(PackSource{x.data(), static_cast<std::size_t>(c.m), c.k, c.m}, packed);
    const std::uint64_t before = engine.weight_bytes();
    engine.multiply(w.ref, px, ProductOutput{out.data(), ldc});
    const std::uint64_t product = engine.weight_bytes() - before;
    // Every split of the columns reads all of W once; the splits are at most one per panel.
    const std::uint64_t once = c.row_bytes * c.n;
    EXPECT_EQ(product % once, 0u);
    EXPECT_GE(product, once);
    EXPECT_LE(product, once * static_cast<std::uint64_t>((c.m + 15) / 16));
    engine.multiply_vector(w.ref, x.data(), out.data(), nullptr);
    EXPECT_EQ(engine.weight_bytes() - before - product, once);
  }
  // The integer path splits the rows alone: W is read once however few its rows are.
  for (const KernelTable* integer : integer_tables()) {
    MatrixEngine int8_engine(pool, *integer);
    const int n = 8, k = 128, m = 300;
    TestMatrix w = make_matrix(MatrixRef::Kind::q8, n, k, rng);
    std::vector<float> x(static_cast<std::size_t>(k) * m, 0.5f);
    std::vector<float> out(static_cast<std::size_t>(n) * 304);
    AlignedBuffer<std::uint16_t> packed;
    const PackedOperand px = int8_engine.pack_for(
        w.ref, PackSource{x.data(), static_cast<std::size_t>(m), k, m}, packed);
    ASSERT_TRUE(px.integer());
    int8_engine.multiply(w.ref, px, ProductOutput{out.data(), 304});
    EXPECT_EQ(int8_engine.weight_bytes(), std::uint64_t{n} * (k + 2 * 2 * 2));
  }
}

TEST(Kernels, ExpIsAccurateAndBoundedForEveryLength) {
  for (const KernelTable* table : tables()) {
    for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 100u}) {
      std::vector<float> x(n);
      for (std::size_t i = 0; i < n; ++i) x[i] = -100.0f + 200.0f * static_cast<float>(i) / 99.0f;
      std::vector<float> y = x;
      table->exp_inplace(y.data(), n);
      for (std::size_t i = 0; i < n; ++i) {
        const double expected = std::exp(std::clamp(static_cast<double>(x[i]), -88.0, 88.0));
        ASSERT_NEAR(y[i], expected, 2e-6 * expected) << table->name << " at " << x[i];
        ASSERT_TRUE(std::isfinite(y[i]));
      }
    }
  }
}

}  // namespace
}  // namespace corvane::ultra_runtime
