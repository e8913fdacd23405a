#include "GreedyTdt.hpp"

#include <algorithm>

namespace corvane::ultra_runtime {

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
