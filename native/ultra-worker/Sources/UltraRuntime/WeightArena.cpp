/*
 * Hands out copies by advancing an offset through the newest of a list of anonymous mappings, each
 * at least 64 MiB, and unmaps them all on destruction.
 */
#include "WeightArena.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace corvane::ultra_runtime {
namespace {

constexpr std::size_t kHugePage = 2u << 20;
constexpr std::size_t kChunk = 32 * kHugePage;

std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

}  // namespace

WeightArena::~WeightArena() {
  for (const Chunk& c : chunks_) munmap(c.base, c.size);
}

const std::uint8_t* WeightArena::copy(const std::uint8_t* source, std::size_t bytes) {
  const std::size_t need = round_up(bytes, 64);
  // Only the newest chunk is tried; the tail of an earlier one stays unused.
  if (chunks_.empty() || chunks_.back().size - chunks_.back().used < need) {
    const std::size_t size = round_up(std::max(need, kChunk), kHugePage);
    // Over-allocate by one huge page so that the chunk can start on a huge-page boundary.
    void* raw =
        mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    auto* start = static_cast<std::uint8_t*>(raw);
    auto* aligned = reinterpret_cast<std::uint8_t*>(
        round_up(reinterpret_cast<std::uintptr_t>(start), kHugePage));
    if (aligned > start) munmap(start, static_cast<std::size_t>(aligned - start));
    // Cuts off the rest of the extra huge page. The head removed above is always shorter than a
    // huge page, so this length is never zero, which munmap would reject.
    munmap(aligned + size, kHugePage - static_cast<std::size_t>(aligned - start));
    madvise(aligned, size, MADV_HUGEPAGE);
    chunks_.push_back(Chunk{aligned, size, 0});
  }
  Chunk& chunk = chunks_.back();
  std::uint8_t* target = chunk.base + chunk.used;
  if (bytes > 0) std::memcpy(target, source, bytes);
  // Advancing by the rounded size keeps the next copy aligned: 100 bytes take 128.
  chunk.used += need;
  return target;
}

}  // namespace corvane::ultra_runtime
