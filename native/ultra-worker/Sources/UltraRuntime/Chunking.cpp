/*
 * Cuts at fixed steps first, then merges a short last range into its neighbour; zero samples give
 * no chunks.
 */
#include "Chunking.hpp"

#include <algorithm>
#include <cmath>

namespace corvane::ultra_runtime {

std::vector<std::pair<std::size_t, std::size_t>> plan_chunks(std::size_t samples, int rate,
                                                             double chunk_seconds,
                                                             double min_chunk_seconds) {
  std::vector<std::pair<std::size_t, std::size_t>> chunks;
  // At least 1, since a step of 0 would keep the loop below from advancing.
  const auto chunk = static_cast<std::size_t>(std::max(1.0, std::round(chunk_seconds * rate)));
  const auto minimum =
      static_cast<std::size_t>(std::max(0.0, std::round(min_chunk_seconds * rate)));
  for (std::size_t begin = 0; begin < samples; begin += chunk) {
    chunks.emplace_back(begin, std::min(samples, begin + chunk));
  }
  if (chunks.size() >= 2) {
    const std::size_t tail = chunks.back().second - chunks.back().first;
    // At rate 100 with 10 s and 2 s, 1,100 samples leave a tail of 100 < 200, giving one chunk [0,
    // 1100).
    if (tail < minimum) {
      chunks.pop_back();
      chunks.back().second = samples;
    }
  }
  return chunks;
}

}  // namespace corvane::ultra_runtime
