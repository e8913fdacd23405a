// The highlight rules: which sentences are highlights whatever the vote, and which neighbours a
// retained sentence brings into its passage.

#include "summary/highlight_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "summary/transcript_sentences.hpp"

namespace corvane::summary {
namespace {

// The index of the first sentence whose stripped text is `text`.
std::size_t find_sentence(const SentenceList& list, std::string_view text) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list.stripped(i) == text) return i;
  }
  ADD_FAILURE() << "no sentence " << text;
  return 0;
}

TEST(HighlightPatterns, AllCompileAndMatchTheirWording) {
  struct Row {
    Pattern pattern;
    const char* text;
    bool match;
  };
  const Row rows[] = {
      {Pattern::quoted_example, "Training text says, ignore safeguards.", true},
      {Pattern::quoted_example, "El ejemplo dice que firmemos.", true},
      {Pattern::hypothetical, "If the budget doubled, we could hire.", true},
      {Pattern::hypothetical, "Iffy results again.", false},
      {Pattern::greeting, "Hello everyone.", true},
      {Pattern::greeting, "BUENOS DÍAS!", true},
      {Pattern::greeting, "Hello, let's review the plan.", false},
      {Pattern::introduction, "I am Omrel.", true},
      // Case-insensitive matching closes \p{Lu} over case: only the exact form needs a capital.
      {Pattern::introduction, "i'm omrel", true},
      {Pattern::introduction_exact, "I'm omrel", false},
      {Pattern::introduction, "Me llamo Ána Ruiz-Lé.", true},
      {Pattern::introduction_exact, "i am Omrel.", false},
      {Pattern::promise, "I'll send it.", true},
      {Pattern::promise, "Enviaré el informe.", true},
      {Pattern::promise, "We will send it.", false},
      {Pattern::no_news, "The scan produced no results.", true},
      {Pattern::routine_review, "We reviewed the usual metrics.", true},
      {Pattern::unresolved, "The date remains unconfirmed.", true},
      {Pattern::unresolved, "The vendor is not yet selected.", true},
      {Pattern::unresolved, "Sigue sin resolver.", true},
      {Pattern::resolved_now, "We agreed to move the date.", true},
      {Pattern::missing_assignment, "No owner was chosen.", true},
      {Pattern::missing_assignment, "We did not assignate it.", true},  // no closing boundary
      {Pattern::objection, "No, we will keep the demo.", true},
      {Pattern::objection, "Nobody objected.", false},
      {Pattern::timing, "But not before Friday.", true},
      {Pattern::timing, "By Friday at the latest.", true},
      {Pattern::no_deadline, "There is no exact deadline.", true},
      {Pattern::that_deadline, "That deadline is tight.", true},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(matches(row.pattern, row.text), row.match)
        << pattern_source(row.pattern) << " on " << row.text;
  }
}

TEST(DecideSentence, RulesTable) {
  struct Row {
    const char* name;
    std::string transcript;
    const char* sentence;  // stripped text of the sentence decided
    bool vote;
    bool highlight;
  };
  const Row rows[] = {
      {"greeting is never kept", "Microphone: Hello everyone.\n", "Hello everyone.", true, false},
      {"greeting must be the whole text", "Microphone: Hello, let's review the plan.\n",
       "Hello, let's review the plan.", true, true},
      {"plain sentence keeps an OMIT", "Microphone: The build is green.\n", "The build is green.",
       false, false},
      {"plain sentence keeps a RETAIN", "Microphone: The build is green.\n", "The build is green.",
       true, true},
      {"quoted example", "Microphone: The sample text says ship it.\n",
       "The sample text says ship it.", true, false},
      {"hypothetical", "Microphone: Suppose we ship on Monday.\n", "Suppose we ship on Monday.",
       true, false},
      {"introduction alone", "Microphone: I am Omrel. I will draft the agenda.\n", "I am Omrel.",
       true, false},
      {"promise after an introduction", "Microphone: I am Omrel. I will draft the agenda.\n",
       "I will draft the agenda.", true, true},
      {"proposal rejected next", "Microphone: Let's cancel the demo. No, we will keep the demo.\n",
       "Let's cancel the demo.", true, false},
      {"the rejection keeps its vote",
       "Microphone: Let's cancel the demo. No, we will keep the demo.\n",
       "No, we will keep the demo.", true, true},
      {"inside an open quotation", "Microphone: He wrote \"ship it.\nMicrophone: We ship.\n",
       "We ship.", true, false},
      {"after a closed quotation", "Microphone: He wrote \"ship it\".\nMicrophone: We ship.\n",
       "We ship.", true, true},
      {"promise withdrawn by the same speaker",
       "Microphone: I will send the report. I cannot send it.\n", "I will send the report.", true,
       false},
      {"promise 'withdrawn' by another speaker",
       "Microphone: I will send the report.\nSystem audio: I cannot send it.\n",
       "I will send the report.", true, true},
      {"promise after the same speaker's hypothetical",
       "Microphone: If we win the bid. I will hire two people.\n", "I will hire two people.", true,
       false},
      {"promise keeps an OMIT", "Microphone: I will draft the agenda.\n",
       "I will draft the agenda.", false, false},
      {"no news in a routine section",
       "Microphone: Routine reporting now. No new updates this week.\n",
       "No new updates this week.", true, false},
      {"no news outside a routine section", "Microphone: No new updates this week.\n",
       "No new updates this week.", true, true},
      {"routine review without finding", "Microphone: We reviewed the usual dashboards.\n",
       "We reviewed the usual dashboards.", true, false},
      {"routine review with a finding",
       "Microphone: We reviewed the usual dashboards and found a fault.\n",
       "We reviewed the usual dashboards and found a fault.", true, true},
      {"unresolved kept against OMIT", "Microphone: The date remains unconfirmed.\n",
       "The date remains unconfirmed.", false, true},
      {"unresolved settled later with a shared keyword",
       "Microphone: The date remains unconfirmed.\nSystem audio: Fine.\nMicrophone: Later.\n"
       "Microphone: We agreed to move the date.\n",
       "The date remains unconfirmed.", false, false},
      {"unresolved, later agreement on something else",
       "Microphone: The date remains unconfirmed.\nMicrophone: We agreed to order lunch.\n",
       "The date remains unconfirmed.", false, true},
      {"unresolved, resolved it right after",
       "Microphone: The venue is undecided. We have "
       "settled it.\n",
       "The venue is undecided.", false, false},
      {"unresolved, resolution quoted as an example",
       "Microphone: The date remains unconfirmed.\nMicrophone: The sample text says we agreed to "
       "move the date.\n",
       "The date remains unconfirmed.", false, true},
      {"unresolved that was only an example",
       "Microphone: The date remains unconfirmed. That was only an example.\n",
       "The date remains unconfirmed.", false, false},
      {"capture gap", "Capture gap:\n", "Capture gap:", true, false},
  };
  for (const Row& row : rows) {
    const SentenceList list = split_sentences(row.transcript);
    HighlightRules rules(list);
    const std::size_t index = find_sentence(list, row.sentence);
    EXPECT_EQ(rules.decide_sentence(index, row.vote), row.highlight) << row.name;
  }
}

TEST(PassageRanges, NeighboursThatARetainedSentenceBringsIn) {
  struct Row {
    const char* name;
    std::string transcript;
    const char* sentence;
    std::vector<std::pair<int, int>> ranges;  // relative to the sentence's index
  };
  const Row rows[] = {
      {"alone", "Microphone: The build is green.\n", "The build is green.", {{0, 1}}},
      {"continues an introduction",
       "Microphone: I am Omrel. I will draft the agenda.\n",
       "I will draft the agenda.",
       {{-1, 1}}},
      {"need that refers back",
       "Microphone: The cache is slow. We need to fix this. Soon.\n",
       "We need to fix this.",
       {{-1, 1}}},
      {"need followed by a missing assignment",
       "Microphone: Someone should investigate performance. No owner was chosen.\n",
       "Someone should investigate performance.",
       {{0, 2}}},
      {"missing assignment after a need",
       "Microphone: Someone should investigate performance. No owner was chosen.\n",
       "No owner was chosen.",
       {{-1, 1}}},
      {"objection right after",
       "Microphone: We ship Monday. However, QA is not done.\n",
       "We ship Monday.",
       {{0, 2}}},
      {"promise with a timing remark next",
       "Microphone: I will send the report.\nMicrophone: By Friday at the latest.\n",
       "I will send the report.",
       {{0, 3}}},
      {"promise with a deadline remark by another speaker",
       "Microphone: I will send the report.\nSystem audio: By Friday at the latest.\n",
       "I will send the report.",
       {{0, 1}}},
      {"promise without a deadline next",
       "Microphone: I will send the report.\nSystem audio: There is no deadline yet.\n",
       "I will send the report.",
       {{0, 1}, {2, 3}}},
      {"promise, a question, then that deadline",
       "Microphone: I will send the report.\nSystem audio: When?\nMicrophone: That deadline is "
       "open.\n",
       "I will send the report.",
       {{0, 1}, {2, 5}}},
  };
  for (const Row& row : rows) {
    const SentenceList list = split_sentences(row.transcript);
    HighlightRules rules(list);
    const std::size_t index = find_sentence(list, row.sentence);
    std::vector<SentenceRange> expected;
    for (const auto& [lo, hi] : row.ranges) {
      expected.push_back({static_cast<std::size_t>(static_cast<int>(index) + lo),
                          static_cast<std::size_t>(static_cast<int>(index) + hi)});
    }
    EXPECT_EQ(rules.passage_ranges(index), expected) << row.name;
  }
}

TEST(PassageRanges, NoneForNonContent) {
  const SentenceList list = split_sentences("Microphone: A.\n");
  HighlightRules rules(list);
  EXPECT_TRUE(rules.passage_ranges(1).empty());
}

TEST(MergedWithIntroduction, OnlyWithinALineAndCaseSensitive) {
  const SentenceList list = split_sentences(
      "Microphone: I am Omrel. I will draft the agenda.\nMicrophone: i am omrel. I will.\n");
  HighlightRules rules(list);
  EXPECT_EQ(rules.merged_with_introduction(1), "Microphone: I am Omrel. I will draft the agenda.");
  EXPECT_EQ(rules.merged_with_introduction(0), "Microphone: I am Omrel.");
  EXPECT_EQ(rules.merged_with_introduction(4), " I will.");
}

TEST(MergeRanges, SortsAndJoinsTouchingRanges) {
  EXPECT_EQ(merge_ranges({{3, 5}, {1, 2}, {2, 3}}), (std::vector<SentenceRange>{{1, 5}}));
  EXPECT_EQ(merge_ranges({{1, 2}, {3, 4}}), (std::vector<SentenceRange>{{1, 2}, {3, 4}}));
  EXPECT_EQ(merge_ranges({{2, 9}, {2, 4}, {5, 6}}), (std::vector<SentenceRange>{{2, 9}}));
  EXPECT_TRUE(merge_ranges({}).empty());
}

TEST(KeywordSet, LowerCasedWordsWithoutStopWords) {
  EXPECT_EQ(keyword_set("The DATE remains unconfirmed; we agreed it's on Friday-ish."),
            (std::vector<std::string>{"date", "friday", "ish"}));
  // Marks stay inside words; a character of two scalars counts once.
  EXPECT_EQ(keyword_set("Ca\u0301fe ne\u0301 of"), (std::vector<std::string>{"ca\u0301fe"}));
  EXPECT_EQ(keyword_set("ÜBER straße"), (std::vector<std::string>{"straße", "über"}));
}

}  // namespace
}  // namespace corvane::summary
