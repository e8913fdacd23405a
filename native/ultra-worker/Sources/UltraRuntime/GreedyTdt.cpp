#include "GreedyTdt.hpp"

#include <algorithm>

namespace corvane::ultra_runtime {

int first_largest(const float* v, std::size_t stride, int n) {
  if (n <= 1) return 0;
  // The largest value first, over independent lanes that the processor runs side by side (a
  // running comparison waits on the one before at every score), then its first index.
  constexpr int kLanes = 16;
  float lanes[kLanes];
  std::fill(lanes, lanes + kLanes, v[0]);
  int i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    for (int j = 0; j < kLanes; ++j) {
      const float x = v[static_cast<std::size_t>(i + j) * stride];
      lanes[j] = x > lanes[j] ? x : lanes[j];
    }
  }
  float peak = lanes[0];
  for (int j = 1; j < kLanes; ++j) peak = lanes[j] > peak ? lanes[j] : peak;
  for (; i < n; ++i) {
    const float x = v[static_cast<std::size_t>(i) * stride];
    peak = x > peak ? x : peak;
  }
  for (i = 0; i < n; ++i) {
    if (v[static_cast<std::size_t>(i) * stride] == peak) return i;
  }
  return 0;  // v[0] is a NaN
}

void take_largest(const float* v, std::size_t stride, int row0, int row1, int columns,
                  Largest* best) {
  for (int r = row0; r < row1; ++r) {
    const float* row = v + static_cast<std::size_t>(r) * stride;
    for (int c = 0; c < columns; ++c) {
      // NaNs compare false, so they are never taken.
      const float x = row[c];
      if (x > best[c].value || (best[c].index < 0 && x == x)) best[c] = Largest{x, r};
    }
  }
}

void merge_largest(Largest& into, const Largest& later) {
  if (later.index >= 0 && (into.index < 0 || later.value > into.value)) into = later;
}

void greedy_tdt(int frames, std::span<const int> durations, int blank, int max_symbols,
                std::size_t max_tokens, TdtScorer& scorer, std::vector<int>& tokens) {
  int frame = 0;
  int symbols_here = 0;
  while (frame < frames && tokens.size() < max_tokens) {
    const TdtScorer::Decision decision = scorer.score(frame);
    const int duration = durations[static_cast<std::size_t>(decision.duration_index)];
    if (decision.token == blank) {
      frame += std::max(duration, 1);
      symbols_here = 0;
      continue;
    }
    tokens.push_back(decision.token);
    scorer.accept(decision.token);
    if (duration > 0) {
      frame += duration;
      symbols_here = 0;
    } else if (++symbols_here >= max_symbols) {
      frame += 1;
      symbols_here = 0;
    }
  }
}

}  // namespace corvane::ultra_runtime
