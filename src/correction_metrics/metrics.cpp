#include "correction_metrics/metrics.hpp"

#include <algorithm>
#include <limits>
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

// Levenshtein distance of a (rows) and b (columns) restricted to the band |i - j| <= k, with
// two rows of b.size() + 1 cells; cells outside the band count as "more than k". The answer is
// exact whenever it is at most k, since a cheaper alignment never leaves the band.
std::size_t banded_distance(const std::vector<Symbol>& a, const std::vector<Symbol>& b,
                            std::size_t k, std::vector<std::size_t>& previous,
                            std::vector<std::size_t>& current) {
  const std::size_t n = a.size();
  const std::size_t m = b.size();
  const std::size_t beyond = k + 1;
  previous.assign(m + 1, beyond);
  current.assign(m + 1, beyond);
  for (std::size_t j = 0; j <= std::min(m, k); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    const std::size_t from = i > k ? i - k : 0;
    const std::size_t to = std::min(m, i + k);
    if (from > 0) current[from - 1] = beyond;
    if (from == 0) current[0] = i <= k ? i : beyond;
    for (std::size_t j = std::max<std::size_t>(from, 1); j <= to; ++j) {
      const std::size_t substitute = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      const std::size_t remove = previous[j] + 1;
      const std::size_t insert = current[j - 1] + 1;
      current[j] = std::min({substitute, remove, insert, beyond});
    }
    if (to < m) current[to + 1] = beyond;
    std::swap(previous, current);
  }
  return previous[m];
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
  std::vector<Symbol> rows = to_symbols(a, start, end_a);
  std::vector<Symbol> columns = to_symbols(b, start, end_b);
  if (columns.size() > rows.size()) std::swap(rows, columns);
  if (columns.empty()) return rows.size();
  // Doubling band: the work is about (longer list) x (distance), never more than twice the
  // full table.
  std::vector<std::size_t> previous;
  std::vector<std::size_t> current;
  std::size_t k = std::max<std::size_t>(1, rows.size() - columns.size());
  for (;;) {
    const std::size_t d = banded_distance(rows, columns, k, previous, current);
    if (d <= k || k >= rows.size()) return d;
    k = std::min(rows.size(), k * 2);
  }
}

}  // namespace corvane::correction_metrics
