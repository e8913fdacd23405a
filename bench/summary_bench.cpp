// Measures one meeting summary at the engine's limits: a transcript of 4096 sentences and
// 230,400 characters (1024 lines of three sentences, of every kind the rules look at), run
// through the summary's generate path on its lane, with votes scripted at once (RETAIN for two
// sentences in three) so that only the text work is timed; and the same with the rule-based vote
// source that Linux uses. Figures: medians of 5 runs after one warm-up.
// Then every whole meeting of the summary tests' table (tests/summary/summary_meetings.hpp) with
// the rule-based votes: the median time of one summary of 21 runs after one warm-up, and what the
// summary keeps of the meeting (its content sentences, its highlights and the content sentences
// they quote, and the bytes of the passages against the transcript's).
// Usage: summary_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../tests/summary/summary_meetings.hpp"
#include "summary/passage_selection.hpp"
#include "summary/summary_engine.hpp"
#include "summary/summary_generation.hpp"
#include "summary/transcript_sentences.hpp"
#include "unicode/segments.hpp"

namespace {

using namespace corvane;
using Clock = std::chrono::steady_clock;

constexpr int kLines = 1024;
constexpr std::size_t kLineCharacters = 225;  // 1024 lines of 225 characters: 230,400
constexpr int kRuns = 5;
constexpr int kMeetingRuns = 21;

const char* const kSentences[] = {
    "We agreed to use the larger display at the demo of item %d.",
    " Someone should investigate performance of item %d.",
    " No owner was chosen.",
    "I will draft the agenda for item %d.",
    " The date for item %d remains unconfirmed.",
    " Let's cancel the review of item %d.",
    " No, we will keep it.",
    "Hello everyone.",
    " We reviewed the usual dashboards of item %d.",
    " By Friday at the latest.",
    "If the budget doubled, we could hire %d artists.",
    " The build for item %d is green.",
};
constexpr std::size_t kKinds = std::size(kSentences);

std::string sentence(std::size_t kind, int item) {
  char text[160];
  std::snprintf(text, sizeof text, kSentences[kind % kKinds], item);
  return text;
}

// One line: a label, three sentences (the first padded to the line's length) and a line feed.
std::string line(int index) {
  const std::string label = index % 2 == 0 ? "Microphone: " : "System audio: ";
  std::string first = sentence(index * 3, index);
  const std::string second = sentence(index * 3 + 1, index);
  const std::string third = sentence(index * 3 + 2, index);
  const std::size_t used = label.size() + first.size() + second.size() + third.size() + 1;
  if (used > kLineCharacters) return {};
  std::string padding;
  const char* const filler = " with details";
  while (padding.size() < kLineCharacters - used) padding += filler;
  padding.resize(kLineCharacters - used);
  first.insert(first.size() - 1, padding);
  return label + first + second + third + "\n";
}

class ScriptedVotes final : public summary::PassageVotes {
 public:
  std::int32_t availability_code() override { return 0; }
  expected<summary::PassageDisposition, summary::SummaryError> select_passage(
      std::string_view, std::string_view) override {
    return ++calls_ % 3 == 0 ? summary::PassageDisposition::OMIT
                             : summary::PassageDisposition::RETAIN;
  }

 private:
  std::size_t calls_ = 0;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Median time of one summary of `runs` after a warm-up; exits when a run does not give a summary.
double time_summary(const std::shared_ptr<summary::PassageVotes>& votes,
                    const std::string& transcript, std::string* summary, int runs = kRuns,
                    const char* language = "en-US") {
  std::vector<double> times;
  for (int run = 0; run <= runs; ++run) {
    char* out = nullptr;
    const auto start = Clock::now();
    const std::int32_t status =
        summary::generate_summary(votes, transcript.c_str(), language, &out);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (status != 0 || out == nullptr) {
      std::fprintf(stderr, "summary: generate answered %d\n", status);
      std::exit(1);
    }
    *summary = out;
    std::free(out);
    if (run > 0) times.push_back(ms);
  }
  return median(times);
}

std::size_t content_sentences(std::string_view text) {
  const summary::SentenceList sentences = summary::split_sentences(text);
  std::size_t count = 0;
  for (std::size_t i = 0; i < sentences.size(); ++i) count += sentences.is_content(i) ? 1 : 0;
  return count;
}

// Times every whole meeting of the table and prints what its summary keeps; answers the longest
// median in microseconds.
double time_meetings() {
  const auto rules = std::make_shared<summary::RulePassageVotes>();
  double slowest = 0;
  for (const summary::testing::Meeting& meeting : summary::testing::meetings()) {
    if (!meeting.whole) continue;
    std::string text;
    const double us =
        1000 * time_summary(rules, meeting.transcript, &text, kMeetingRuns, meeting.language);
    slowest = std::max(slowest, us);
    // The passages: every line of the summary that starts with "- ".
    std::size_t highlights = 0;
    std::size_t quoted = 0;
    std::size_t kept = 0;
    for (std::size_t at = 0; (at = text.find("- ", at)) != std::string::npos;) {
      if (at != 0 && text[at - 1] != '\n') {
        at += 2;
        continue;
      }
      const std::size_t end = std::min(text.find('\n', at), text.size());
      const std::string_view passage = std::string_view(text).substr(at + 2, end - at - 2);
      ++highlights;
      quoted += content_sentences(passage);
      kept += passage.size();
      at = end;
    }
    const std::size_t bytes = std::string_view(meeting.transcript).size();
    std::printf(
        "meeting \"%s\": us=%.1f sentences=%zu highlights=%zu quoted_sentences=%zu "
        "bytes_kept=%zu/%zu (%.0f%%)\n",
        meeting.kind, us, content_sentences(meeting.transcript), highlights, quoted, kept, bytes,
        100.0 * static_cast<double>(kept) / static_cast<double>(bytes));
  }
  return slowest;
}

}  // namespace

int main() {
  std::string transcript;
  for (int i = 0; i < kLines; ++i) {
    const std::string text = line(i);
    if (text.empty()) {
      std::fprintf(stderr, "summary: line %d is too long for its share\n", i);
      return 1;
    }
    transcript += text;
  }
  const std::size_t sentences = summary::split_sentences(transcript).size();
  const std::size_t characters = unicode::grapheme_count(transcript);
  if (sentences != summary::kMostSentences ||
      characters != summary::kMostChunks * summary::kChunkCharacters) {
    std::fprintf(stderr, "summary: the transcript has %zu sentences and %zu characters\n",
                 sentences, characters);
    return 1;
  }
  std::string scripted_summary;
  std::string rule_summary;
  const double scripted_ms =
      time_summary(std::make_shared<ScriptedVotes>(), transcript, &scripted_summary);
  const double rule_ms =
      time_summary(std::make_shared<summary::RulePassageVotes>(), transcript, &rule_summary);
  std::printf("summary bytes: scripted %zu, rule-based %zu\n", scripted_summary.size(),
              rule_summary.size());
  const double meeting_us = time_meetings();
  std::printf("summary: ms=%.1f rule_ms=%.1f meeting_us=%.1f sentences=%zu characters=%zu\n",
              scripted_ms, rule_ms, meeting_us, sentences, characters);
  return 0;
}
