#include "correction_metrics/metrics.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "unicode/case.hpp"
#include "unicode/segments.hpp"

namespace corvane::correction_metrics {

std::vector<std::string> metric_words(std::string_view text) {
  std::vector<std::string> words;
  for (std::string_view word : unicode::alphanumeric_words(text)) {
    words.push_back(unicode::to_lower(word));
  }
  return words;
}

namespace {

using Symbol = std::uint32_t;

// Levenshtein distance by furthest reach along the diagonals j - i of the table (Ukkonen;
// Landau and Vishkin): for e = 0, 1, ... the furthest row that each diagonal reaches with e
// edits, sliding along equal symbols for free, until the last cell is reached. Only diagonals
// within e of the main one can be reached, so the work is about the lists' length plus the
// square of the distance when the lists are alike, and memory is proportional to the distance.
std::size_t diagonal_distance(const std::vector<Symbol>& a, const std::vector<Symbol>& b) {
  const auto n = static_cast<std::ptrdiff_t>(a.size());
  const auto m = static_cast<std::ptrdiff_t>(b.size());
  // Below every reachable row: the mark of a diagonal outside the table.
  const std::ptrdiff_t outside = -(n + m + 2);
  const auto slide = [&](std::ptrdiff_t i, std::ptrdiff_t d) {
    while (i < n && i + d < m &&
           a[static_cast<std::size_t>(i)] == b[static_cast<std::size_t>(i + d)]) {
      ++i;
    }
    return i;
  };
  // previous[d + e - 1] for the diagonals -(e - 1)..e - 1 of the round before.
  std::vector<std::ptrdiff_t> previous;
  std::vector<std::ptrdiff_t> current;
  for (std::ptrdiff_t e = 0;; ++e) {
    current.assign(static_cast<std::size_t>(2 * e + 1), outside);
    const auto before = [&](std::ptrdiff_t d) {
      return d < -(e - 1) || d > e - 1 ? outside : previous[static_cast<std::size_t>(d + e - 1)];
    };
    for (std::ptrdiff_t d = -e; d <= e; ++d) {
      if (d < -n || d > m) continue;
      std::ptrdiff_t i = 0;
      if (e > 0) {
        // A substitution stays on the diagonal, a deletion comes from d + 1 one row up, an
        // insertion from d - 1 on the same row.
        i = std::max({before(d) + 1, before(d + 1) + 1, before(d - 1)});
        i = std::min({i, n, m - d});
      }
      i = slide(i, d);
      current[static_cast<std::size_t>(d + e)] = i;
      if (d == m - n && i >= n) return static_cast<std::size_t>(e);
    }
    std::swap(previous, current);
  }
}

}  // namespace

std::uint64_t word_edit_distance(const std::vector<std::string>& a,
                                 const std::vector<std::string>& b) {
  // A shared start and end never changes the distance.
  std::size_t start = 0;
  while (start < a.size() && start < b.size() && a[start] == b[start]) ++start;
  std::size_t end_a = a.size();
  std::size_t end_b = b.size();
  while (end_a > start && end_b > start && a[end_a - 1] == b[end_b - 1]) {
    --end_a;
    --end_b;
  }
  // Words become small numbers once, so the table compares integers.
  std::unordered_map<std::string_view, Symbol> symbols;
  auto to_symbols = [&](const std::vector<std::string>& words, std::size_t from, std::size_t to) {
    std::vector<Symbol> out;
    out.reserve(to - from);
    for (std::size_t i = from; i < to; ++i) {
      out.push_back(
          symbols.try_emplace(words[i], static_cast<Symbol>(symbols.size())).first->second);
    }
    return out;
  };
  return diagonal_distance(to_symbols(a, start, end_a), to_symbols(b, start, end_b));
}

}  // namespace corvane::correction_metrics
