/*
 * Finds a model's tensors in the store, checks their type and shape, and returns matrices held in
 * the arena or vectors of floats. A matrix passes through two stages: a Located first describes it
 * where it lies in the mapped memory, then it is copied as stored, quantised to 8-bit groups or
 * expanded to bfloat16, depending on the getter and on what the kernel table offers. Source pages
 * are released only after their last read. A missing or mismatched tensor does not throw: its
 * message is recorded and an empty result travels through the second stage.
 */
#include "WeightLoader.hpp"

#include <algorithm>
#include <cmath>

#include "Bfloat16.hpp"

namespace corvane::ultra_runtime {
namespace {

std::string shape_text(const std::vector<std::int64_t>& shape) {
  std::string text = "[";
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (i) text += ", ";
    text += std::to_string(shape[i]);
  }
  return text + "]";
}

// Leaves `kind` untouched when it returns false, so callers must test the result before they use
// it.
bool scalar_kind(DType dtype, ScalarKind& kind) {
  switch (dtype) {
    case DType::bf16:
      kind = ScalarKind::bf16;
      return true;
    case DType::f16:
      kind = ScalarKind::f16;
      return true;
    case DType::f32:
      kind = ScalarKind::f32;
      return true;
    default:
      return false;
  }
}

}  // namespace

void WeightLoader::fail(std::string message) {
  if (error_.empty()) error_ = std::move(message);
}

const TensorView* WeightLoader::find(std::string_view name) {
  const TensorView* view = store_.find(name);
  if (!view) fail("tensor \"" + std::string(name) + "\" is missing");
  return view;
}

const std::uint8_t* WeightLoader::keep(const TensorView& view) {
  const std::uint8_t* copy = arena_.copy(view.data, view.size_bytes);
  release_pages(view);
  return copy;
}

WeightLoader::Located WeightLoader::locate(std::string_view name, int rows, int cols,
                                           std::vector<std::int64_t> shape) {
  const std::string base(name);
  // The presence of .scales alone decides that a matrix is quantised; from here on a missing
  // .biases is an error, not a reason to treat it as plain.
  const TensorView* scales = store_.find(base + ".scales");
  if (!scales) return locate_plain(base + ".weight", rows, cols, std::move(shape));
  Located l;
  const TensorView* weight = find(base + ".weight");
  const TensorView* biases = find(base + ".biases");
  // Every failing path returns with l.weight still null. That is the mark of failure which kept,
  // dequantized and the callers of quantized test for.
  if (!weight || !biases) return l;
  const int group = quantization_.group_size;
  if (quantization_.bits != 8 || cols % group != 0 || cols % 4 != 0) {
    fail(base + ": " + std::to_string(cols) + " inputs do not split into quantisation groups");
    return l;
  }
  auto packed_shape = shape;
  // Each U32 packs four 8-bit values, so the last dimension shrinks to a quarter: 512 columns are
  // stored as 128 entries, still 512 bytes a row. With groups of 64 the same row has 8 scales and
  // 8 biases.
  packed_shape.back() = cols / 4;
  auto group_shape = shape;
  group_shape.back() = cols / group;
  if (weight->dtype != DType::u32 || weight->shape != packed_shape) {
    fail(base + ".weight is " + std::string(dtype_name(weight->dtype)) + shape_text(weight->shape) +
         ", expected U32" + shape_text(packed_shape));
    return l;
  }
  ScalarKind kind{};
  // The biases must share the scales' dtype because the matrix carries a single scale_kind and row
  // size for both.
  if (!scalar_kind(scales->dtype, kind) || biases->dtype != scales->dtype ||
      scales->shape != group_shape || biases->shape != group_shape) {
    fail(base + ".scales and .biases are not two float tensors of shape " +
         shape_text(group_shape));
    return l;
  }
  l.matrix.kind = MatrixRef::Kind::q8;
  l.matrix.rows = rows;
  l.matrix.cols = cols;
  l.matrix.data = weight->data;
  l.matrix.row_bytes = static_cast<std::size_t>(cols);
  l.matrix.scales = scales->data;
  l.matrix.biases = biases->data;
  l.matrix.scale_kind = kind;
  l.matrix.scale_row_bytes = static_cast<std::size_t>(cols / group) * dtype_size(scales->dtype);
  l.matrix.group_size = group;
  l.weight = weight;
  l.scales = scales;
  l.biases = biases;
  return l;
}

WeightLoader::Located WeightLoader::locate_plain(std::string_view tensor_name, int rows, int cols,
                                                 std::vector<std::int64_t> shape) {
  Located l;
  const TensorView* weight = find(tensor_name);
  if (!weight) return l;
  ScalarKind kind{};
  if (!scalar_kind(weight->dtype, kind) || weight->shape != shape) {
    fail(std::string(tensor_name) + " is " + std::string(dtype_name(weight->dtype)) +
         shape_text(weight->shape) + ", expected a float tensor of shape " + shape_text(shape));
    return l;
  }
  l.matrix.kind = kind == ScalarKind::bf16  ? MatrixRef::Kind::bf16
                  : kind == ScalarKind::f16 ? MatrixRef::Kind::f16
                                            : MatrixRef::Kind::f32;
  l.matrix.rows = rows;
  l.matrix.cols = cols;
  l.matrix.data = weight->data;
  l.matrix.row_bytes = static_cast<std::size_t>(cols) * dtype_size(weight->dtype);
  l.weight = weight;
  return l;
}

MatrixRef WeightLoader::kept(Located l) {
  if (!l.weight) return {};
  // The Located came by value, so its pointers can be moved from the mapped files to the arena
  // copies here without touching the caller's.
  l.matrix.data = keep(*l.weight);
  if (l.scales) {
    l.matrix.scales = keep(*l.scales);
    l.matrix.biases = keep(*l.biases);
  }
  return l.matrix;
}

MatrixRef WeightLoader::matrix(std::string_view name, int rows, int cols,
                               std::vector<std::int64_t> shape) {
  return kept(locate(name, rows, cols, std::move(shape)));
}

MatrixRef WeightLoader::decoding_matrix(std::string_view name, int rows, int cols,
                                        std::vector<std::int64_t> shape,
                                        const KernelTable& kernels) {
  Located l = locate(name, rows, cols, std::move(shape));
  // A failed lookup may take either branch, since kept and dequantized both return an empty matrix
  // when the weight is null.
  if (kernels.dot_rows_int8 && l.matrix.kind == MatrixRef::Kind::q8 &&
      l.matrix.group_size == kInt8Group && cols % kInt8Group == 0) {
    return kept(l);
  }
  return dequantized(l, kernels);
}

MatrixRef WeightLoader::decoding_plain_matrix(std::string_view tensor_name, int rows, int cols,
                                              std::vector<std::int64_t> shape,
                                              const KernelTable& kernels) {
  const Located l = locate_plain(tensor_name, rows, cols, std::move(shape));
  // Columns that do not split into whole groups leave the matrix as stored. The null test sends a
  // failed lookup to kept, which returns an empty matrix; quantized would read through the missing
  // data.
  if (!kernels.dot_rows_int8 || cols % kInt8Group != 0 || !l.weight) return kept(l);
  return quantized(l);
}

MatrixRef WeightLoader::product_matrix(std::string_view name, int rows, int cols,
                                       std::vector<std::int64_t> shape,
                                       const KernelTable& kernels) {
  const Located l = locate(name, rows, cols, std::move(shape));
  // A matrix that is already quantised stays in its stored groups, whatever their size; only plain
  // ones go on to quantized.
  if (!kernels.tile_int8 || l.matrix.kind == MatrixRef::Kind::q8 || cols % kInt8Group != 0 ||
      !l.weight) {
    return kept(l);
  }
  return quantized(l);
}

// Requires a located plain matrix whose column count is a multiple of kInt8Group; both callers
// check this. Each group of a row is scanned once for its minimum and maximum and a second time to
// encode its values.
MatrixRef WeightLoader::quantized(const Located& l) {
  const int rows = l.matrix.rows, cols = l.matrix.cols;
  const int groups = cols / kInt8Group;
  std::vector<std::uint8_t> values(static_cast<std::size_t>(rows) * cols);
  std::vector<float> scales(static_cast<std::size_t>(rows) * groups);
  std::vector<float> biases(scales.size());
  for (int r = 0; r < rows; ++r) {
    for (int g = 0; g < groups; ++g) {
      float low = l.matrix.value(r, g * kInt8Group), high = low;
      for (int k = 1; k < kInt8Group; ++k) {
        const float v = l.matrix.value(r, g * kInt8Group + k);
        low = std::min(low, v);
        high = std::max(high, v);
      }
      const float scale = (high - low) / 255.0f;
      // A group of equal values has scale 0. The zero inverse avoids a division by it: all codes
      // become 0 and the bias alone restores the value.
      const float inverse = scale > 0.0f ? 1.0f / scale : 0.0f;
      for (int k = 0; k < kInt8Group; ++k) {
        // For a group from -1 to 1.55 the scale is 0.01, so 0 becomes code 100, and 0.01 * 100 - 1
        // gives 0 again. The clamp below catches a rounding error past either end before the cast
        // to a byte.
        const float q = std::nearbyint((l.matrix.value(r, g * kInt8Group + k) - low) * inverse);
        values[static_cast<std::size_t>(r) * cols + g * kInt8Group + k] =
            static_cast<std::uint8_t>(std::clamp(q, 0.0f, 255.0f));
      }
      scales[static_cast<std::size_t>(r) * groups + g] = scale;
      biases[static_cast<std::size_t>(r) * groups + g] = low;
    }
  }
  // Has to wait until here, because the loops above read the values straight from the mapped file.
  release_pages(*l.weight);
  MatrixRef m;
  m.kind = MatrixRef::Kind::q8;
  m.rows = rows;
  m.cols = cols;
  // The vectors end with this call, so the matrix must point at arena copies of all three.
  m.data = arena_.copy(values.data(), values.size());
  m.row_bytes = static_cast<std::size_t>(cols);
  m.scales = arena_.copy(reinterpret_cast<const std::uint8_t*>(scales.data()), scales.size() * 4);
  m.biases = arena_.copy(reinterpret_cast<const std::uint8_t*>(biases.data()), biases.size() * 4);
  m.scale_row_bytes = static_cast<std::size_t>(groups) * 4;
  m.scale_kind = ScalarKind::f32;
  m.group_size = kInt8Group;
  return m;
}

// Takes plain matrices as well as quantised ones, since decoding_matrix sends here whatever it
// does not keep as stored.
MatrixRef WeightLoader::dequantized(const Located& l, const KernelTable& kernels) {
  if (!l.weight) return {};
  const int rows = l.matrix.rows, cols = l.matrix.cols;
  std::vector<std::uint16_t> values(static_cast<std::size_t>(rows) * cols);
  kernels.dequantize(l.matrix, 0, rows, 0, cols, values.data(), static_cast<std::size_t>(cols));
  // The scales and biases are null for a plain matrix.
  for (const TensorView* part : {l.weight, l.scales, l.biases}) {
    if (part) release_pages(*part);
  }
  MatrixRef m;
  m.kind = MatrixRef::Kind::bf16;
  m.rows = rows;
  m.cols = cols;
  m.data = arena_.copy(reinterpret_cast<const std::uint8_t*>(values.data()), values.size() * 2);
  m.row_bytes = static_cast<std::size_t>(cols) * 2;
  return m;
}

Linear WeightLoader::linear(std::string_view name, int out, int in, bool bias) {
  Linear l;
  l.weight = matrix(name, out, in, {out, in});
  // Looked up even if the weight failed; the recorded error still names the weight, because fail
  // keeps the first message.
  if (bias) l.bias = tensor(std::string(name) + ".bias", {out});
  return l;
}

std::vector<float> WeightLoader::tensor(std::string_view name, std::vector<std::int64_t> shape) {
  const TensorView* view = find(name);
  if (!view) return {};
  ScalarKind kind{};
  if (!scalar_kind(view->dtype, kind) || view->shape != shape) {
    fail(std::string(name) + " is " + std::string(dtype_name(view->dtype)) +
         shape_text(view->shape) + ", expected a float tensor of shape " + shape_text(shape));
    return {};
  }
  const auto count = static_cast<std::size_t>(view->elements());
  std::vector<float> values(count);
  for (std::size_t i = 0; i < count; ++i) {
    switch (kind) {
      case ScalarKind::bf16:
        // The view is a plain byte pointer, so elements are read without assuming that they are
        // aligned for their type.
        values[i] = bfloat16_to_float(load_unaligned<std::uint16_t>(view->data + 2 * i));
        break;
      case ScalarKind::f16:
        values[i] = float16_to_float(load_unaligned<std::uint16_t>(view->data + 2 * i));
        break;
      case ScalarKind::f32:
        values[i] = load_unaligned<float>(view->data + 4 * i);
        break;
    }
  }
  release_pages(*view);
  return values;
}

}  // namespace corvane::ultra_runtime
