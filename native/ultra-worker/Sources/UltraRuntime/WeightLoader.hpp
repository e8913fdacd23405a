// Typed, shape-checked access to a model's tensors by name.
//
// Each getter checks that the tensor exists with exactly the expected shape and a supported
// dtype, and returns an empty value after recording the first problem in `error()`; a loader that
// has an error has failed as a whole. Matrices are copied into the arena (which must outlive
// them) and vectors into float32 vectors, and the mapped pages they came from are released: once
// loading is done the files are no longer needed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Kernels.hpp"
#include "ModelConfig.hpp"
#include "Safetensors.hpp"
#include "WeightArena.hpp"

namespace corvane::ultra_runtime {

struct Linear {
  MatrixRef weight;         // out x in
  std::vector<float> bias;  // out values, or empty
};

class WeightLoader {
 public:
  WeightLoader(const TensorStore& store, const QuantizationConfig& quantization, WeightArena& arena)
      : store_(store), quantization_(quantization), arena_(arena) {}

  // NAME.weight as a rows x cols matrix, quantised (NAME.scales and NAME.biases present) or
  // plain. `shape` is the plain shape, e.g. {out, in} or {out, 1, in} for a 1x1 convolution;
  // its product must be rows * cols with the last entry equal to cols.
  MatrixRef matrix(std::string_view name, int rows, int cols, std::vector<std::int64_t> shape);
  // NAME as `matrix` does, for the matrices that every decoding step reads whole: as stored
  // where the kernels' integer matrix-vector product takes them (8-bit in groups of kInt8Group),
  // else dequantised to bfloat16 once, here.
  MatrixRef decoding_matrix(std::string_view name, int rows, int cols,
                            std::vector<std::int64_t> shape, const KernelTable& kernels);
  // A plain (unquantised) matrix stored under exactly `tensor_name`, quantised here to 8 bits per
  // group of kInt8Group columns (w = scale * q + bias, the group's minimum and range / 255, float32
  // scales) for kernels with the integer matrix-vector product: a recurrence's weights, read whole
  // at every step.
  MatrixRef decoding_plain_matrix(std::string_view tensor_name, int rows, int cols,
                                  std::vector<std::int64_t> shape, const KernelTable& kernels);
  // NAME as `matrix` does, for a matrix that multiplies many columns at once (a 1x1
  // convolution's): a plain one is quantised here as `decoding_plain_matrix` quantises, for
  // kernels with the integer tile, so that its products take the integer path too.
  MatrixRef product_matrix(std::string_view name, int rows, int cols,
                           std::vector<std::int64_t> shape, const KernelTable& kernels);
  Linear linear(std::string_view name, int out, int in, bool bias);
  // A plain tensor of exactly `shape`, as float32.
  std::vector<float> tensor(std::string_view name, std::vector<std::int64_t> shape);

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  // A matrix found in the mapped files, before it is copied.
  struct Located {
    MatrixRef matrix;
    const TensorView* weight = nullptr;
    const TensorView* scales = nullptr;
    const TensorView* biases = nullptr;
  };
  Located locate(std::string_view name, int rows, int cols, std::vector<std::int64_t> shape);
  Located locate_plain(std::string_view tensor_name, int rows, int cols,
                       std::vector<std::int64_t> shape);
  MatrixRef kept(Located located);
  MatrixRef dequantized(const Located& located, const KernelTable& kernels);
  // A plain matrix quantised to 8 bits per group of kInt8Group columns (the group's minimum
  // and range / 255, float32 scales), copied into the arena.
  MatrixRef quantized(const Located& located);
  const TensorView* find(std::string_view name);
  const std::uint8_t* keep(const TensorView& view);
  void fail(std::string message);

  const TensorStore& store_;
  QuantizationConfig quantization_;
  WeightArena& arena_;
  std::string error_;
};

}  // namespace corvane::ultra_runtime
