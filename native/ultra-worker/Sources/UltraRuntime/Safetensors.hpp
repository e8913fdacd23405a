// Read-only access to the tensors of a model directory's safetensors files.
//
// A safetensors file is an 8-byte little-endian header length, a JSON header naming each tensor's
// dtype, shape and byte range, and the tensor bytes. `SafetensorsFile` maps the file into memory
// (read-only, private) and checks every header entry before anything is handed out: dtype known,
// shape entries non-negative, byte count equal to the shape's size with no overflow, range inside
// the data area, no two tensors overlapping. A damaged file is therefore a load error, never an
// out-of-bounds read. `TensorStore` opens the shards that "model.safetensors.index.json" names.
//
// Data pointers point into the mapping and may be unaligned; read them with memcpy-style loads.
// The mapping is read on demand; a loader copies what it needs and releases the pages.
// Both classes are immutable after opening and safe to read from any thread; they must not be
// copied (they own the mapping).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"

namespace corvane::ultra_runtime {

enum class DType {
  boolean,
  u8,
  i8,
  f8_e5m2,
  f8_e4m3,
  i16,
  u16,
  f16,
  bf16,
  i32,
  u32,
  f32,
  f64,
  i64,
  u64
};

std::string_view dtype_name(DType dtype);
std::size_t dtype_size(DType dtype);

struct TensorView {
  std::string_view name;
  DType dtype;
  std::vector<std::int64_t> shape;
  const std::uint8_t* data;  // into the mapping; `size_bytes` bytes, possibly unaligned
  std::size_t size_bytes;

  std::int64_t elements() const;
};

// Tells the system that the mapped bytes of `view` will not be read again soon, so that their
// pages leave this process's resident memory once they have been copied. Reading them later
// still works (the pages come back from the file).
void release_pages(const TensorView& view);

class SafetensorsFile {
 public:
  // The largest header accepted; real headers are a few hundred kilobytes.
  static constexpr std::uint64_t kMaxHeaderBytes = 64u << 20;

  // Maps and checks the file. The error names the file and what is wrong with it.
  static expected<std::unique_ptr<SafetensorsFile>, std::string> open(
      const std::filesystem::path& path);

  SafetensorsFile(const SafetensorsFile&) = delete;
  SafetensorsFile& operator=(const SafetensorsFile&) = delete;
  ~SafetensorsFile();

  // The tensor of that name, or nullptr.
  const TensorView* find(std::string_view name) const;
  const std::map<std::string, TensorView, std::less<>>& tensors() const { return tensors_; }

 private:
  SafetensorsFile() = default;

  void* mapping_ = nullptr;
  std::size_t mapping_size_ = 0;
  std::map<std::string, TensorView, std::less<>> tensors_;
};

// The tensors of one model directory, across the shards its index names.
class TensorStore {
 public:
  static constexpr std::string_view kIndexFile = "model.safetensors.index.json";

  // Reads the index, opens every shard it names (each a plain file name inside `dir`) and checks
  // that every tensor the index maps is present in its shard.
  static expected<std::unique_ptr<TensorStore>, std::string> open(const std::filesystem::path& dir);

  TensorStore(const TensorStore&) = delete;
  TensorStore& operator=(const TensorStore&) = delete;

  // The tensor of that name, or nullptr when the index does not name it.
  const TensorView* find(std::string_view name) const;

 private:
  TensorStore() = default;

  std::vector<std::unique_ptr<SafetensorsFile>> shards_;
  std::map<std::string, const TensorView*, std::less<>> index_;
};

}  // namespace corvane::ultra_runtime
