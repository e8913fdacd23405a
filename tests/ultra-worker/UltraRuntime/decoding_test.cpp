// Greedy TDT decoding, chunk planning and transcript text: the pure parts of recognition.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "UltraRuntime/Chunking.hpp"
#include "UltraRuntime/GreedyTdt.hpp"
#include "UltraRuntime/Transcript.hpp"

namespace corvane::ultra_runtime {
namespace {

constexpr int kBlank = 9;
const std::vector<int> kDurations = {0, 1, 2, 3, 4};

// Answers a fixed decision per frame, or per (frame, tokens emitted so far) when given.
class ScriptedScorer : public TdtScorer {
 public:
  std::map<int, Decision> by_frame;
  std::map<std::pair<int, int>, Decision> by_frame_and_count;
  std::vector<int> visited;
  std::vector<int> accepted;

  Decision score(int frame) override {
    visited.push_back(frame);
    auto it = by_frame_and_count.find({frame, static_cast<int>(accepted.size())});
    if (it != by_frame_and_count.end()) return it->second;
    auto f = by_frame.find(frame);
    return f != by_frame.end() ? f->second : Decision{kBlank, 1};
  }
  void accept(int token) override { accepted.push_back(token); }
};

TEST(GreedyTdt, BlanksMoveOnByTheirDurationAndAtLeastOneFrame) {
  ScriptedScorer s;
  s.by_frame[0] = {kBlank, 3};  // duration 3
  s.by_frame[3] = {kBlank, 0};  // duration 0 still moves on
  s.by_frame[4] = {kBlank, 4};
  std::vector<int> tokens;
  greedy_tdt(10, kDurations, kBlank, 10, 100, s, tokens);
  EXPECT_TRUE(tokens.empty());
  EXPECT_EQ(s.visited, (std::vector<int>{0, 3, 4, 8, 9}));
}

TEST(GreedyTdt, TokensAreFedBackAndMoveOnByTheirDuration) {
  ScriptedScorer s;
  s.by_frame_and_count[{0, 0}] = {2, 0};  // stays on frame 0
  s.by_frame_and_count[{0, 1}] = {5, 2};  // then moves two frames
  s.by_frame[2] = {7, 1};
  std::vector<int> tokens{1};  // a token from an earlier chunk
  greedy_tdt(4, kDurations, kBlank, 10, 100, s, tokens);
  EXPECT_EQ(tokens, (std::vector<int>{1, 2, 5, 7}));
  EXPECT_EQ(s.accepted, (std::vector<int>{2, 5, 7}));
  EXPECT_EQ(s.visited, (std::vector<int>{0, 0, 2, 3}));
}

TEST(GreedyTdt, RepeatedZeroDurationsAreCappedPerFrame) {
  ScriptedScorer s;
  s.by_frame[0] = {3, 0};  // would emit forever at frame 0
  s.by_frame[1] = {4, 0};
  std::vector<int> tokens;
  greedy_tdt(2, kDurations, kBlank, 3, 100, s, tokens);
  EXPECT_EQ(tokens, (std::vector<int>{3, 3, 3, 4, 4, 4}));
}

TEST(GreedyTdt, StopsAtTheMaximumTokenCount) {
  ScriptedScorer s;
  for (int f = 0; f < 50; ++f) s.by_frame[f] = {1, 1};
  std::vector<int> tokens{0, 0};
  greedy_tdt(50, kDurations, kBlank, 10, 5, s, tokens);
  EXPECT_EQ(tokens.size(), 5u);
  std::vector<int> full(5, 0);
  greedy_tdt(50, kDurations, kBlank, 10, 5, s, full);
  EXPECT_EQ(full.size(), 5u);
}

TEST(GreedyTdt, TheFirstLargestScoreWins) {
  // Longer than the lanes of the search, so the largest score lies in a lane, the lanes' rest or
  // a tie across them.
  std::vector<float> scores(37, -1.0f);
  auto with = [&](std::vector<std::pair<int, float>> set) {
    std::vector<float> v = scores;
    for (auto [i, x] : set) v[static_cast<std::size_t>(i)] = x;
    return v;
  };
  const float nan = std::nanf("");
  struct Case {
    const char* what;
    std::vector<float> v;
    int expected;
  };
  const Case cases[] = {
      {"all equal", scores, 0},
      {"first", with({{0, 5.0f}, {20, 4.0f}}), 0},
      {"in the lanes", with({{7, 2.0f}, {20, 3.0f}}), 20},
      {"in the rest after the lanes", with({{7, 2.0f}, {35, 3.0f}}), 35},
      {"below zero", with({{0, -3.0f}, {12, -0.5f}}), 12},
      {"a tie across lanes", with({{21, 3.0f}, {9, 3.0f}, {36, 3.0f}}), 9},
      {"signed zeros tie", with({{4, -0.0f}, {6, 0.0f}}), 4},
      {"a later NaN never wins", with({{3, nan}, {30, 2.0f}}), 30},
      {"nothing wins over a first NaN", with({{0, nan}, {30, 2.0f}}), 0},
      {"one score", {nan}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(first_largest(c.v.data(), 1, static_cast<int>(c.v.size())), c.expected) << c.what;
    // The same scores as one row of a batch, every third value.
    std::vector<float> strided(c.v.size() * 3, 100.0f);
    for (std::size_t i = 0; i < c.v.size(); ++i) strided[3 * i] = c.v[i];
    EXPECT_EQ(first_largest(strided.data(), 3, static_cast<int>(c.v.size())), c.expected)
        << c.what << ", strided";
    // Searched as the second of two columns in runs of rows cut anywhere, merged in order: one
    // cut at every row, and runs of three rows.
    const int n = static_cast<int>(c.v.size());
    std::vector<float> columns(c.v.size() * 2, 100.0f);
    for (std::size_t i = 0; i < c.v.size(); ++i) columns[2 * i + 1] = c.v[i];
    auto searched = [&](const std::vector<int>& cuts) {
      Largest merged[2];
      for (std::size_t run = 0; run + 1 < cuts.size(); ++run) {
        Largest found[2];
        take_largest(columns.data(), 2, cuts[run], cuts[run + 1], 2, found);
        for (int col = 0; col < 2; ++col) merge_largest(merged[col], found[col]);
      }
      return largest_index(merged[1], columns[1]);
    };
    for (int cut = 0; cut <= n; ++cut) {
      EXPECT_EQ(searched({0, cut, n}), c.expected) << c.what << ", cut at " << cut;
    }
    std::vector<int> threes;
    for (int row = 0; row < n; row += 3) threes.push_back(row);
    threes.push_back(n);
    EXPECT_EQ(searched(threes), c.expected) << c.what << ", runs of three";
  }
}

TEST(Chunking, CutsIntoChunksAndJoinsAShortTailToTheChunkBefore) {
  using Chunks = std::vector<std::pair<std::size_t, std::size_t>>;
  struct Case {
    std::size_t samples;
    double chunk, minimum;
    Chunks expected;
  };
  const Case cases[] = {
      {0, 30.0, 1.0, {}},
      {8000, 30.0, 1.0, {{0, 8000}}},      // shorter than the minimum: still one chunk
      {480000, 30.0, 1.0, {{0, 480000}}},  // exactly one chunk
      {495999, 30.0, 1.0, {{0, 495999}}},  // a tail of 15999 joins the chunk
      {496000, 30.0, 1.0, {{0, 480000}, {480000, 496000}}},  // a tail of exactly 1 s stands
      {1000000, 30.0, 1.0, {{0, 480000}, {480000, 960000}, {960000, 1000000}}},
      {975000, 30.0, 1.0, {{0, 480000}, {480000, 975000}}},
      {32010, 1.0, 0.0, {{0, 16000}, {16000, 32000}, {32000, 32010}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plan_chunks(c.samples, 16000, c.chunk, c.minimum), c.expected) << c.samples;
  }
}

TEST(Transcript, JoinsPiecesWithWordBoundariesAndByteFallback) {
  const std::vector<std::string> vocab = {
      "<unk>",  "\xE2\x96\x81he", "llo",    "\xE2\x96\x81wor", "ld",
      "<0xC3>", "<0xA9>",         "<0xFF>", "\xE2\x96\x81",    "<0x4>"};
  struct Case {
    std::vector<int> tokens;
    std::string text;
  };
  const Case cases[] = {
      {{}, ""},
      {{1, 2, 3, 4}, "hello world"},  // the first word's boundary adds no space
      {{2, 3}, "llo wor"},
      {{8, 1}, "he"},                    // boundaries before any text add nothing
      {{1, 5, 6}, "he\xC3\xA9"},         // byte pieces make "é"
      {{1, 7, 2}, "he\xEF\xBF\xBDllo"},  // an invalid byte becomes U+FFFD
      {{1, 5}, "he\xEF\xBF\xBD"},        // so does a sequence cut short
      {{1, 9, 42, -1}, "he<0x4>"},       // not a byte piece; unknown ids are skipped
      {{4, 8}, "ld "},                   // a trailing boundary is kept: nothing is trimmed
  };
  for (const Case& c : cases) EXPECT_EQ(transcript_text(vocab, c.tokens), c.text);
}

TEST(Transcript, ValidUtf8ReplacesEveryByteOutsideAWellFormedSequence) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9\xE2\x96\x81\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x96\x81\xF0\x9F\x98\x80"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // a surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // > U+10FFFF
      {"a\x80z", "a\xEF\xBF\xBDz"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(valid_utf8(in), out);
}

}  // namespace
}  // namespace corvane::ultra_runtime
