// Private memory for a model's weights, on huge pages where the system offers them.
//
// The weights are copied here from the mapped safetensors files at load time. Matrix products
// stream every weight once per chunk of audio; from the 4 KiB pages of a file mapping that costs
// a translation miss every few rows of a matrix, which dominated the products. With 2 MiB pages
// (transparent huge pages, requested with madvise) the same memory needs a fraction of the
// translations. A copy also keeps a model independent of its files once it is loaded.
//
// Copies are 64-byte aligned and live as long as the arena. Not thread-safe; not copyable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane::ultra_runtime {

class WeightArena {
 public:
  WeightArena() = default;
  ~WeightArena();
  WeightArena(const WeightArena&) = delete;
  WeightArena& operator=(const WeightArena&) = delete;

  // A copy of `bytes` bytes of `source`. Throws std::bad_alloc when memory runs out.
  const std::uint8_t* copy(const std::uint8_t* source, std::size_t bytes);

 private:
  struct Chunk {
    std::uint8_t* base;
    std::size_t size;
    std::size_t used;
  };
  std::vector<Chunk> chunks_;
};

}  // namespace corvane::ultra_runtime
