// Greedy decoding of a token-and-duration transducer, independent of the networks behind it.
//
// At frame t the scorer names the best token (the blank included) and the best duration index.
// A blank emits nothing and moves on by its duration, at least one frame (a blank that stays
// would see the same state again and loop). A token is emitted, fed back to the scorer, and moves
// on by its duration; tokens of duration 0 stay on the frame, but after `max_symbols` of them in
// a row the decoder moves on one frame anyway. Decoding stops at the last frame or once `tokens`
// holds `max_tokens` tokens (tokens from earlier chunks count).
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace corvane::ultra_runtime {

class TdtScorer {
 public:
  struct Decision {
    int token;
    int duration_index;
  };
  virtual ~TdtScorer() = default;
  virtual Decision score(int frame) = 0;
  virtual void accept(int token) = 0;
};

// The index of the first largest of n scores (n >= 1), score i at v[i * stride]: how a scorer
// picks its token and its duration. A NaN never wins, and nothing wins over a NaN first score (as
// a running comparison from the first score on decides).
int first_largest(const float* v, std::size_t stride, int n);

// The same search for many columns at once, over runs of rows that can be searched apart and
// merged in order: row r's score of column c at v[r * stride + c]. `index` stays -1 while every
// score seen is a NaN.
struct Largest {
  float value = 0.0f;
  int index = -1;
};
// Takes rows [row0, row1) of `columns` columns into best[0, columns), which holds what the rows
// before row0 gave (or nothing).
void take_largest(const float* v, std::size_t stride, int row0, int row1, int columns,
                  Largest* best);
// What a run gave, into what the runs before it gave.
void merge_largest(Largest& into, const Largest& later);
// The index first_largest gives for a column whose runs merged into `best` and whose first score
// is `first`.
inline int largest_index(const Largest& best, float first) {
  return first != first || best.index < 0 ? 0 : best.index;
}

void greedy_tdt(int frames, std::span<const int> durations, int blank, int max_symbols,
                std::size_t max_tokens, TdtScorer& scorer, std::vector<int>& tokens);

}  // namespace corvane::ultra_runtime
