// The matrix kernels against a plain double-precision reference with the same bfloat16 operand
// rounding, for every kernel table this processor runs.
#include <gtest/gtest.h>

#include <algorithm>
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

// The portable table is always tested. The other two are added only when their functions return a
// table, so a processor without them runs fewer checks and still passes.
std::vector<const KernelTable*> tables() {
  std::vector<const KernelTable*> t{&portable_kernels()};
  if (avx512_kernels()) t.push_back(avx512_kernels());
  if (amx_kernels()) t.push_back(amx_kernels());
  return t;
}

// A matrix in one of the storage kinds, with the float values it stands for.
struct TestMatrix {
  // Points into the vectors below. Moving a TestMatrix keeps their buffers and so keeps this
  // valid; a copy would still point into the original's buffers.
  MatrixRef ref;
  // Raw bytes as the kernels read them. The scales and biases are filled only for the q8 kind.
  std::vector<std::uint8_t> data, scales, biases;
  std::vector<float> values;  // rows x cols, dequantised
};

// Writes one number in its stored form, 4 bytes for f32 and 2 for the others. It copies bytes
// because `at` may be odd, and the caller must have sized `out` to hold them.
void put(std::vector<std::uint8_t>& out, std::size_t at, ScalarKind kind, float v) {
  if (kind == ScalarKind::f32) {
    std::memcpy(out.data() + at, &v, 4);
  } else {
    const std::uint16_t h = kind == ScalarKind::bf16 ? float_to_bfloat16(v) : float_to_float16(v);
    std::memcpy(out.data() + at, &h, 2);
  }
}

// Rounds a value as storing it and reading it back would, so the expected values start from what
// the kernel sees and not from the number drawn.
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
    // For q8, `cols` has to be a multiple of `group`: 192 columns in groups of 64 give 3 groups,
    // while 70 would give 1 and leave 6 columns without values.
    const int groups = cols / group;
    const std::size_t ss = scale_kind == ScalarKind::f32 ? 4 : 2;
    // The extra `offset` bytes lie in front of the first row, and the pointers handed to the
    // kernels start behind them.
    m.data.resize(static_cast<std::size_t>(rows) * cols + offset);
    m.scales.resize(static_cast<std::size_t>(rows) * groups * ss + offset);
    m.biases.resize(m.scales.size());
    for (int r = 0; r < rows; ++r) {
      for (int g = 0; g < groups; ++g) {
        // At least about 0.01 and never negative, so different quantised values stay apart.
        const float scale = stored(scale_kind, 0.01f + 0.02f * std::abs(normal(rng)));
        const float bias = stored(scale_kind, normal(rng));
        // Scales are laid out row by row, one per group. With 3 groups of 2-byte scales, row 1 and
        // group 2 land at byte (3 + 2) * 2 = 10, plus the offset.
        put(m.scales, offset + (static_cast<std::size_t>(r) * groups + g) * ss, scale_kind, scale);
        put(m.biases, offset + (static_cast<std::size_t>(r) * groups + g) * ss, scale_kind, bias);
        for (int i = 0; i < group; ++i) {
          const int c = g * group + i;
          const auto q = static_cast<std::uint8_t>(rng() & 0xff);
          m.data[offset + static_cast<std::size_t>(r) * cols + c] = q;
          // A scale of 0.02, a bias of -1 and a stored byte of 200 stand for 0.02 * 200 - 1 = 3.
          m.values[static_cast<std::size_t>(r) * cols + c] = scale * q + bias;
        }
      }
    }
    m.ref.row_bytes = static_cast<std::size_t>(cols);
    // The pointers are taken once the vectors have their final size; a later resize could move the
    // buffers away from them.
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
      // The value is rounded before it is written. Encoding an already rounded value loses nothing
      // more, so the bytes and `values` agree exactly.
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
  // The q8 widths are whole groups of 64. The other widths, 70, 45 and 37, are not multiples of 16
  // and leave a tail, and the offsets 1 to 3 make the data unaligned.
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
      // 0xffff is a NaN in bfloat16 and equals nothing, so an element the kernel leaves unwritten
      // fails the comparison, also in the padding.
      std::vector<std::uint16_t> out(static_cast<std::size_t>(rows) * cols, 0xffff);
      k->dequantize(m.ref, row0, rows, col0, cols, out.data(), cols);
      for (int r = 0; r < rows; ++r) {
        for (int col = 0; col < cols; ++col) {
          // In the first case, 5 x 192, the window covers rows 1 to 7 and columns 3 to 199, so
          // rows 5 to 7 and columns 192 to 199 must come out as zero.
          const int mr = row0 + r, mc = col0 + col;
          const float expected =
              (mr < c.rows && mc < c.cols)
                  ? round_to_bfloat16(m.values[static_cast<std::size_t>(mr) * c.cols + mc])
                  : 0.0f;
          // The comparison is exact: a kernel has to round as round_to_bfloat16 does, and being
          // one step off is a failure.
          ASSERT_EQ(bfloat16_to_float(out[static_cast<std::size_t>(r) * cols + col]), expected)
              << k->name << " kind " << static_cast<int>(c.kind) << " at " << r << "," << col;
        }
      }
    }
  }
}

// C = W X + bias, in double from bfloat16-rounded operands.
std::vector<double> reference_product(const TestMatrix& w, const std::vector<float>& x, int k,
                                      int m, const std::vector<float>& bias) {
  // The result is packed tightly, `m` values to a row, unlike the engine's output with its wider
  // stride. `k` must equal the matrix's column count, because it also steps through the rows of
  // `w.values`.
  std::vector<double> c(static_cast<std::size_t>(w.ref.rows) * m, 0.0);
  for (int r = 0; r < w.ref.rows; ++r) {
    for (int j = 0; j < m; ++j) {
      double acc = bias.empty() ? 0.0 : bias[r];
      for (int i = 0; i < k; ++i) {
        // Both operands are rounded to bfloat16 first, as the kernels do, and then summed in
        // double. What remains as a difference is the kernel's own summing error and not the loss
        // from rounding the operands.
        acc +=
            static_cast<double>(round_to_bfloat16(w.values[static_cast<std::size_t>(r) * k + i])) *
            round_to_bfloat16(x[static_cast<std::size_t>(i) * m + j]);
      }
      c[static_cast<std::size_t>(r) * m + j] = acc;
    }
  }
  return c;
}

TEST(Kernels, ProductsMatchTheReferenceForShapesEpiloguesAndThreads) {
  struct Case {
    MatrixRef::Kind kind;
    int n, k, m;
    Activation act;
    float residual;
    int threads;
  };
  // Row and column counts such as 37 and 21 are not multiples of 16, and K is odd in two cases,
  // which leaves the last pair of rows in the packed operand half empty.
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
  std::normal_distribution<float> normal(0.0f, 1.0f);
  for (const KernelTable* table : tables()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message()
                   << table->name << " N=" << c.n << " K=" << c.k << " M=" << c.m);
      TestMatrix w = make_matrix(c.kind, c.n, c.k, rng);
      std::vector<float> x(static_cast<std::size_t>(c.k) * c.m),
          bias(static_cast<std::size_t>(c.n));
      for (auto& v : x) v = normal(rng);
      for (auto& v : bias) v = normal(rng);
      // Rounds the row length up to a multiple of 16: 50 columns get a stride of 64, and 1 column
      // gets 16.
      const std::size_t ldc = (static_cast<std::size_t>(c.m) + 15) / 16 * 16;
      std::vector<float> start(static_cast<std::size_t>(c.n) * ldc);
      for (auto& v : start) v = normal(rng);
      // The output starts with random numbers. A residual product adds to them, so `start` keeps a
      // copy; with a residual of zero they must be overwritten completely.
      std::vector<float> out = start;

      ThreadPool pool(c.threads);
      MatrixEngine engine(pool, *table);
      AlignedBuffer<std::uint16_t> packed;
      // The source fields are the data, the distance between rows in floats, and then the K rows
      // and M columns. The normalisation pointers are left out here.
      const PackedOperand px =
          engine.pack(PackSource{x.data(), static_cast<std::size_t>(c.m), c.k, c.m}, packed);
      engine.multiply(w.ref, px, ProductOutput{out.data(), ldc, bias.data(), c.act, c.residual});

      const auto expected = reference_product(w, x, c.k, c.m, bias);
      for (int r = 0; r < c.n; ++r) {
        for (int j = 0; j < c.m; ++j) {
          double e = expected[static_cast<std::size_t>(r) * c.m + j];
          // The order matters: the activation applies to the product with its bias, and only then
          // is the result scaled and added to the old output. With a residual of 0.5, an old value
          // of 1 and a product of 2 give 2.
          if (c.act == Activation::relu) e = std::max(e, 0.0);
          if (c.act == Activation::silu) e = e / (1.0 + std::exp(-e));
          if (c.residual != 0.0f) e = start[static_cast<std::size_t>(r) * ldc + j] + c.residual * e;
          // The tolerance has a part relative to the result and a part that grows with the square
          // root of K, as summing errors tend to. For K = 1088 the second part is about 0.0033.
          ASSERT_NEAR(out[static_cast<std::size_t>(r) * ldc + j], e,
                      1e-4 * (1.0 + std::abs(e)) + 1e-4 * std::sqrt(c.k))
              << "at " << r << "," << j;
        }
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
  // Mean and reciprocal deviation belong to columns, scale and shift to rows. The packed value is
  // (x - mean) * rstd * scale + shift, rounded to bfloat16.
  const PackSource src{
      x.data(),    static_cast<std::size_t>(m), k, m, mean.data(), rstd.data(), scale.data(),
      shift.data()};
  for (const KernelTable* table : tables()) {
    // Counted in 16-bit elements for one panel. The 5 rows of the source are filled up to 6,
    // because rows are packed in pairs.
    const std::size_t stride = 6 * kPanelWidth;  // 3 pairs of rows
    // Filled with NaN patterns, so padding that is skipped instead of zeroed is noticed.
    std::vector<std::uint16_t> xp(2 * stride, 0xffff);
    // Asks for rows 0 to 5 and panels 0 and 1. Row 5 and the columns from 19 on lie outside the
    // source.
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
          // Within a panel, the two rows of a pair alternate column by column. Row 3 at lane 4 is
          // in pair 1, so it sits 2 * kPanelWidth + 2 * 4 + 1 elements after the panel's start.
          const std::uint16_t got =
              xp[p * stride + static_cast<std::size_t>(row / 2) * 2 * kPanelWidth + 2 * lane +
                 row % 2];
          // Neighbouring bfloat16 values differ by at most 1/128, about 0.0078 of their size. This
          // lets a kernel round to the neighbour when its float steps differ slightly; the small
          // constant serves expected zeros.
          ASSERT_NEAR(bfloat16_to_float(got), expected, std::abs(expected) * 0.008 + 1e-6)
              << table->name << " row " << row << " col " << col;
        }
      }
    }
  }
}

// Runs the same products one at a time and then in one call, with the same check, so the shared
// loop must not change a result or write into another product's rows.
TEST(Kernels, VectorProductsMatchTheReferenceAloneAndTogether) {
  // Together, the products share one parallel loop whose tasks each take several steps of rows,
  // so the rows of one product are split across tasks and the last task of each is partial.
  struct Shape {
    MatrixRef::Kind kind;
    int n, k;
    bool bias;
  };
  // The row counts 300, 75 and 1 are not multiples of 16, the width 63 is odd, and two products
  // have no bias.
  const Shape shapes[] = {{MatrixRef::Kind::q8, 300, 640, true},
                          {MatrixRef::Kind::bf16, 75, 64, true},
                          {MatrixRef::Kind::f32, 75, 63, false},
                          {MatrixRef::Kind::bf16, 1000, 32, false},
                          {MatrixRef::Kind::q8, 1, 128, true}};
  std::mt19937 rng(3);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  struct Product {
    TestMatrix w;
    std::vector<float> x, bias, y;
  };
  std::vector<Product> products;
  for (const Shape& s : shapes) {
    Product p{make_matrix(s.kind, s.n, s.k, rng),
              std::vector<float>(static_cast<std::size_t>(s.k)),
              {},
              std::vector<float>(static_cast<std::size_t>(s.n))};
    for (auto& v : p.x) v = normal(rng);
    // Without a bias the vector stays empty, which is passed to the engine as a null pointer and
    // counted as zero by the reference.
    if (s.bias) p.bias.resize(static_cast<std::size_t>(s.n));
    for (auto& v : p.bias) v = normal(rng);
    // Moved and not copied, because the matrix's `ref` points into its own vectors and a move
    // keeps those buffers.
    products.push_back(std::move(p));
  }
  // A failed ASSERT_NEAR returns from this lambda only, so the remaining products are still
  // checked and can add their own failures.
  auto check = [&](const KernelTable& table, const Product& p, const char* how) {
    const int k = p.w.ref.cols;
    const auto expected = reference_product(p.w, p.x, k, 1, p.bias);
    for (int r = 0; r < p.w.ref.rows; ++r) {
      ASSERT_NEAR(p.y[r], expected[r], 1e-4 * (1.0 + std::abs(expected[r])) + 1e-4 * std::sqrt(k))
          << table.name << " " << how << ", kind " << static_cast<int>(p.w.ref.kind) << " rows "
          << p.w.ref.rows << ", row " << r;
    }
  };
  for (const KernelTable* table : tables()) {
    for (int threads : {1, 3}) {
      ThreadPool pool(threads);
      MatrixEngine engine(pool, *table);
      for (Product& p : products) {
        // A row that is not written stays NaN, and a NaN is within no tolerance.
        std::fill(p.y.begin(), p.y.end(), NAN);
        engine.multiply_vector(p.w.ref, p.x.data(), p.y.data(),
                               p.bias.empty() ? nullptr : p.bias.data());
        check(*table, p, "alone");
      }
      std::vector<MatrixEngine::VectorProduct> together;
      for (Product& p : products) {
        // Filled again, since the results of the single calls would otherwise pass for those of
        // the joint call.
        std::fill(p.y.begin(), p.y.end(), NAN);
        // These entries hold addresses inside `products`, so the loop has to take each product by
        // reference, and the vector must not grow before multiply_vectors returns.
        together.push_back(
            {&p.w.ref, p.x.data(), p.y.data(), p.bias.empty() ? nullptr : p.bias.data()});
      }
      engine.multiply_vectors(together);
      for (const Product& p : products) check(*table, p, "together");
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
  // The q8 row of 128 columns has 2 groups, each with a 2-byte scale and a 2-byte bias: 128 + 8 =
  // 136 bytes, or 5440 for its 40 rows.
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
    // The engine's counter keeps adding up over the cases, so each product is measured as a
    // difference.
    const std::uint64_t before = engine.weight_bytes();
    engine.multiply(w.ref, px, ProductOutput{out.data(), ldc});
    const std::uint64_t product = engine.weight_bytes() - before;
    // Every split of the columns reads all of W once; the splits are at most one per panel.
    const std::uint64_t once = c.row_bytes * c.n;
    // The number of column splits depends on the engine, so only whole reads of W are required.
    // For the 3 x 16 case one read is 192 bytes, and 200 columns fill 13 panels, so up to 2496
    // bytes are accepted.
    EXPECT_EQ(product % once, 0u);
    EXPECT_GE(product, once);
    EXPECT_LE(product, once * static_cast<std::uint64_t>((c.m + 15) / 16));
    // Reuses the first K floats of `x` as the vector and the first N floats of `out` for the
    // result; both buffers are at least that long. A vector product has one column, so it reads W
    // exactly once.
    engine.multiply_vector(w.ref, x.data(), out.data(), nullptr);
    EXPECT_EQ(engine.weight_bytes() - before - product, once);
  }
}

TEST(Kernels, ExpIsAccurateAndBoundedForEveryLength) {
  for (const KernelTable* table : tables()) {
    // Covers an empty input, the lengths just around 16, and a longer one with a tail of 4 after
    // whole groups of 16.
    for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 100u}) {
      std::vector<float> x(n);
      // The step is fixed by the longest length: 100 values run from -100 to 100, while 16 values
      // only reach about -70. Inputs above zero are therefore tested by the last length alone.
      for (std::size_t i = 0; i < n; ++i) x[i] = -100.0f + 200.0f * static_cast<float>(i) / 99.0f;
      std::vector<float> y = x;
      table->exp_inplace(y.data(), n);
      for (std::size_t i = 0; i < n; ++i) {
        // Inputs are expected to be limited to -88 and 88. e^88 is about 1.7e38 and still fits a
        // float, while e^100 would overflow to infinity.
        const double expected = std::exp(std::clamp(static_cast<double>(x[i]), -88.0, 88.0));
        // The tolerance is purely relative. At -88 the result is about 6e-39, so a kernel that
        // flushed it to zero would fail.
        ASSERT_NEAR(y[i], expected, 2e-6 * expected) << table->name << " at " << x[i];
        ASSERT_TRUE(std::isfinite(y[i]));
      }
    }
  }
}

}  // namespace
}  // namespace corvane::ultra_runtime
