// Threaded matrix products over the kernels of Kernels.hpp.
//
// `pack` turns a feature-major operand X (K x M) into the panel layout once; `multiply` then
// computes C = W X for any number of weight matrices W that share that operand, split across the
// pool by blocks of rows of W so that every weight is dequantised exactly once per product.
// `pack_for(w, ...)` packs X in the form that w's products take: the integer form for 8-bit
// weights when the kernels have the integer path (Kernels.hpp), bfloat16 otherwise. Integer
// products split the rows of W alone, every task taking all the columns, so that each weight is
// read from memory once per product and used for every column.
// `multiply_vectors` is the one-column case (y = W x) used by the decoder, for several
// independent products in one parallel loop.
//
// The `_serial` forms run on the calling thread with the scratch of `worker`, for use inside a
// task of the pool (per-head attention products). Not thread-safe otherwise: one model, one
// caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "AlignedBuffer.hpp"
#include "Kernels.hpp"
#include "ThreadPool.hpp"

namespace corvane::ultra_runtime {

struct PackedOperand {
  const std::uint16_t* data = nullptr;  // bfloat16 panels, or null in the integer form
  std::size_t panel_stride = 0;         // uint16 elements per panel
  int rows = 0;                         // K
  int cols = 0;                         // M
  int panels = 0;
  Int8Panels int8;  // the integer form, when `data` is null

  bool integer() const { return data == nullptr; }
};

struct ProductOutput {
  float* c = nullptr;  // N rows, row stride ldc >= panels * 16 (the padding columns are written)
  std::size_t ldc = 0;
  const float* bias = nullptr;  // N values or null
  Activation act = Activation::none;
  float residual_scale = 0.0f;  // 0: C = act(W X + bias); else C += scale * (W X + bias)
};

class MatrixEngine {
 public:
  MatrixEngine(ThreadPool& pool, const KernelTable& kernels);
  MatrixEngine(const MatrixEngine&) = delete;
  MatrixEngine& operator=(const MatrixEngine&) = delete;

  ThreadPool& pool() { return pool_; }
  const KernelTable& kernels() const { return kernels_; }

  // The uint16 elements a packed operand of K rows and M columns needs.
  static std::size_t packed_size(int rows, int cols);

  // Whether products of `w` take the integer form in this engine.
  bool integer(const MatrixRef& w) const;
  // Whether its matrix-vector products do: the vector quantised per group of 64 to int8 like a
  // column of the integer form, the weights used as stored.
  bool vector_integer(const MatrixRef& w) const;

  PackedOperand pack(const PackSource& src, AlignedBuffer<std::uint16_t>& buffer);
  PackedOperand pack_for(const MatrixRef& w, const PackSource& src,
                         AlignedBuffer<std::uint16_t>& buffer);
  PackedOperand pack_serial(const PackSource& src, AlignedBuffer<std::uint16_t>& buffer) const;

  // x must be in the form that pack_for(w, ...) gives; `multiply_serial` takes bfloat16 only.
  void multiply(const MatrixRef& w, const PackedOperand& x, const ProductOutput& out);
  void multiply_serial(const MatrixRef& w, const PackedOperand& x, const ProductOutput& out,
                       int worker);

  // y[n] = W[n] . x + bias[n] (bias may be null); x has w.cols values.
  struct VectorProduct {
    const MatrixRef* w;
    const float* x;
    float* y;
    const float* bias;
  };
  // Several independent products in one parallel loop.
  void multiply_vectors(std::span<const VectorProduct> products);
  void multiply_vector(const MatrixRef& w, const float* x, float* y, const float* bias) {
    const VectorProduct product{&w, x, y, bias};
    multiply_vectors({&product, 1});
  }

  // Floating-point operations of the products so far (2 N K M each), and the bytes of weights
  // (the W of `multiply` and `multiply_vectors`, with their scales and biases) they read, for
  // throughput and bandwidth figures.
  std::uint64_t flops() const;
  std::uint64_t weight_bytes() const { return weight_bytes_; }

 private:
  struct Range {
    int block0, block1, panel0, panel1;
  };
  void run_range(const MatrixRef& w, const PackedOperand& x, const ProductOutput& out,
                 const Range& range, int worker);
  PackedOperand pack_int8(const PackSource& src, AlignedBuffer<std::uint16_t>& buffer);
  void multiply_int8(const MatrixRef& w, const PackedOperand& x, const ProductOutput& out);
  // Where the groups' scales (then their sums) of an integer vector for `w` lie in its buffer.
  static float* int8_vector_groups(AlignedBuffer<std::uint16_t>& buffer, const MatrixRef& w);

  ThreadPool& pool_;
  const KernelTable& kernels_;
  std::vector<AlignedBuffer<std::uint16_t>> scratch_;  // one per worker
  struct alignas(64) Counter {
    std::uint64_t flops = 0;
  };
  std::vector<Counter> flops_;  // one per worker
  std::uint64_t weight_bytes_ = 0;
  std::vector<AlignedBuffer<std::uint16_t>> vectors_;  // bfloat16 inputs, one per product
};

}  // namespace corvane::ultra_runtime
