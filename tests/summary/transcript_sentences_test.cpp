// Cutting a meeting transcript into sentences and chunks, and the queries on the sentence list.

#include "summary/transcript_sentences.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::summary {
namespace {

// Copies the sentences, so the result outlives a temporary list and can be compared with a plain
// vector.
std::vector<std::string> texts(const SentenceList& list) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < list.size(); ++i) out.emplace_back(list[i]);
  return out;
}

// Adds no separator: a byte lost or doubled at a cut shows up as a difference from the transcript.
std::string joined(const std::vector<std::string_view>& pieces) {
  std::string text;
  for (std::string_view piece : pieces) text += piece;
  return text;
}

TEST(SplitSentences, CutsAfterTerminatorsAndKeepsThem) {
  struct Row {
    const char* name;
    std::string transcript;
    std::vector<std::string> sentences;
  };
  // A line feed after a full stop is a piece of its own, while an unpunctuated line keeps its line
  // feed. A combining mark merges with the full stop into another character, which no longer ends
  // a sentence.
  const Row rows[] = {
      {"empty", "", {}},
      {"line with two sentences",
       "Microphone: We agreed. Next step.\n",
       {"Microphone: We agreed.", " Next step.", "\n"}},
      {"line without final punctuation",
       "Microphone: so then\nSystem audio: ok",
       {"Microphone: so then\n", "System audio: ok"}},
      {"terminators one by one", "Hello?!", {"Hello?", "!"}},
      {"carriage return and line feed are one character", "a\r\nb", {"a\r\nb"}},
      {"combining mark after a full stop", "a.\u0301b. c", {"a.\u0301b.", " c"}},
      {"lone line feeds", "\n\n", {"\n", "\n"}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(texts(split_sentences(row.transcript)), row.sentences) << row.name;
  }
}

TEST(SplitSentences, LongRunIsCutAt360Characters) {
  // 400 characters, each "é" written as e + U+0301 (one character, three bytes).
  std::string run;
  for (int i = 0; i < 400; ++i) run += "e\u0301";
  const SentenceList list = split_sentences(run + ". Next");
  ASSERT_EQ(list.size(), 3u);
  // Characters are counted, not bytes or scalars: the cut falls after 360 * 3 = 1080 bytes. The
  // other 40 characters and the full stop make the second piece.
  EXPECT_EQ(list[0], run.substr(0, 360 * 3));
  EXPECT_EQ(list[1], run.substr(360 * 3) + ".");
  EXPECT_EQ(list[2], " Next");
}

TEST(SplitSentences, SentencesAndChunksJoinBackToTheText) {
  std::string transcript;
  for (int i = 0; i < 300; ++i) {
    transcript += (i % 3 == 0 ? "Microphone: " : "System audio: ");
    transcript += "Line " + std::to_string(i) + " has words, a \"quote\" and no end";
    // Multiples of 4 end in CR LF; other multiples of 5 end in "?! " without a line end, so the
    // next label lands in the middle of a line.
    transcript += (i % 4 == 0 ? "\r\n" : (i % 5 == 0 ? "?! " : ". Then more.\n"));
    if (i % 37 == 0) transcript += "Capture gap:\n";
    // Characters made of several scalars: an emoji with a skin tone and a Devanagari conjunct.
    if (i % 11 == 0) transcript += "\u4f60\u597d\U0001F44D\U0001F3FD \u0915\u094D\u0937";
  }
  const SentenceList sentences = split_sentences(transcript);
  EXPECT_EQ(sentences.join(0, sentences.size()), transcript);
  EXPECT_EQ(joined(chunk_transcript(transcript, 1800)), transcript);
  // A limit of 7 puts cuts inside words and labels, so many more cut points are covered than with
  // 1800.
  EXPECT_EQ(joined(chunk_transcript(transcript, 7)), transcript);
}

TEST(ChunkTranscript, CutsInCharacters) {
  EXPECT_TRUE(chunk_transcript("", 1800).empty());
  const std::string full(1800, 'x');
  EXPECT_EQ(chunk_transcript(full, 1800).size(), 1u);
  // A named string, because the chunks are views into it and are read after the call. The last
  // letter takes two bytes but is one character, number 1801.
  const std::string longer = full + "\u00e9";
  const auto two = chunk_transcript(longer, 1800);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[1], "\u00e9");
  // A character of several scalars stays in one chunk.
  const auto flags = chunk_transcript("\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7a", 2);
  ASSERT_EQ(flags.size(), 2u);
  // Four scalars make two flags, which fill the limit of 2 characters; counting scalars would have
  // cut between the flags.
  EXPECT_EQ(flags[0], "\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7");
  EXPECT_EQ(flags[1], "a");
}

TEST(SpeakerLabels, StripGapAndContent) {
  struct Row {
    const char* sentence;
    const char* stripped;
    std::optional<Speaker> label;
    bool gap;
    bool content;
  };
  // Labels match in two spellings only, so "MICROPHONE:" stays in the text, as does a label whose
  // colon carries a combining mark. Outer white space goes even without a label. A gap must stand
  // alone: "Capture gap: later" is ordinary content.
  const Row rows[] = {
      {"Microphone: Hello everyone.", "Hello everyone.", Speaker::microphone, false, true},
      {"  System audio:  We agreed. ", "We agreed.", Speaker::system, false, true},
      {"microphone: a", "a", Speaker::microphone, false, true},
      {"system_audio:b", "b", Speaker::system, false, true},
      {"[microphone] c", "c", Speaker::microphone, false, true},
      {"[system_audio] Hi.", "Hi.", Speaker::system, false, true},
      {"  Microphone:  ", "", Speaker::microphone, false, false},
      {"MICROPHONE: loud", "MICROPHONE: loud", std::nullopt, false, true},
      {"Microphone:\u0301 marked", "Microphone:\u0301 marked", std::nullopt, false, true},
      {"Capture gap:\n", "Capture gap:", std::nullopt, true, false},
      {" Capture gap: ", "Capture gap:", std::nullopt, true, false},
      {"Capture gap: later", "Capture gap: later", std::nullopt, false, true},
      {"\n", "", std::nullopt, false, false},
      {" \t\u3000\u2028", "", std::nullopt, false, false},
      {" Next step.", "Next step.", std::nullopt, false, true},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(strip_speaker_label(row.sentence), row.stripped) << row.sentence;
    EXPECT_EQ(label_speaker(row.sentence), row.label) << row.sentence;
    EXPECT_EQ(is_capture_gap(row.sentence), row.gap) << row.sentence;
    EXPECT_EQ(is_content_sentence(row.sentence), row.content) << row.sentence;
  }
}

TEST(SentenceList, SpeakersFollowLinesAndStopAtGaps) {
  // " B." and the line feed take the speaker of "A."; the gap resets it, so "C." has none until
  // the next label.
  const SentenceList list({"Microphone: A.", " B.", "\n", "Capture gap:\n", "C.", "\n",
                           "[system_audio] Hi.", " There.", "\n"});
  const Speaker expected[] = {Speaker::microphone, Speaker::microphone, Speaker::microphone,
                              Speaker::none,       Speaker::none,       Speaker::none,
                              Speaker::system,     Speaker::system,     Speaker::system};
  for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list.speaker_of(i), expected[i]) << i;
  // The gap at 3 stops the search, so "A." and " B." are not reached.
  EXPECT_TRUE(list.collect_content_neighbours(4, -1, 2).empty());
  EXPECT_EQ(list.collect_content_neighbours(0, +1, 2), (std::vector<std::size_t>{1}));
  // Asks for 8 and gets the two there are: the line feeds at 5 and 8 are skipped.
  EXPECT_EQ(list.collect_content_neighbours(4, +1, 8), (std::vector<std::size_t>{6, 7}));
  // Nearest first, so going back gives 6 before 4. A change of speaker does not stop the search.
  EXPECT_EQ(list.collect_content_neighbours(7, -1, 2), (std::vector<std::size_t>{6, 4}));
  EXPECT_EQ(list.collect_content_neighbours(7, -1, 1), (std::vector<std::size_t>{6}));
  EXPECT_TRUE(list.collect_content_neighbours(0, -1, 2).empty());
  EXPECT_TRUE(list.collect_content_neighbours(8, +1, 2).empty());
}

TEST(SentenceList, ContextWindowSpansTwoContentNeighboursEachWay) {
  const SentenceList list = split_sentences(
      "Microphone: Hello everyone.\nSystem audio: We agreed to use the larger display at the "
      "demo. Someone should investigate performance. No owner was chosen.\nCapture gap:\n"
      "Microphone: I will draft the agenda.\n");
  ASSERT_EQ(list.size(), 9u);
  // Piece 3 is " Someone should investigate performance.": pieces 2 and 0 come before it and 4
  // after it, where the gap ends the window. The line feed between them stays, the one after piece
  // 4 does not.
  EXPECT_EQ(list.context_window(3),
            "Microphone: Hello everyone.\nSystem audio: We agreed to use the larger display at "
            "the demo. Someone should investigate performance. No owner was chosen.");
  // With nothing before it, the first sentence still gets only two after it, so "No owner was
  // chosen." is outside.
  EXPECT_EQ(list.context_window(0),
            "Microphone: Hello everyone.\nSystem audio: We agreed to use the larger display at "
            "the demo. Someone should investigate performance.");
  // Alone between a gap and the end: the sentence itself.
  EXPECT_EQ(list.context_window(7), "Microphone: I will draft the agenda.");
}

}  // namespace
}  // namespace corvane::summary
