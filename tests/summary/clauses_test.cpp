// The units the summary decides on: punctuated sentences as they are, unpunctuated speech cut
// into its clauses at the joining words of each language, and long stretches at a space.

#include "summary/clauses.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::summary {
namespace {

struct Unit {
  std::string text;
  std::string body;
  bool operator==(const Unit&) const = default;
};

std::vector<Unit> units_of(std::string_view transcript) {
  const SentenceList list = split_clauses(transcript);
  std::vector<Unit> units;
  std::string joined;
  for (std::size_t i = 0; i < list.size(); ++i) {
    units.push_back({std::string(list[i]), std::string(list.body(i))});
    joined += list[i];
  }
  EXPECT_EQ(joined, transcript) << "the units do not join back to the transcript";
  return units;
}

// A unit whose body is all of it.
Unit whole(const char* text) { return {text, text}; }

TEST(SplitClauses, CutsUnpunctuatedSpeechAtTheJoiningWordsOfEachLanguage) {
  struct Row {
    const char* kind;
    const char* transcript;
    std::vector<Unit> units;
  };
  const Row rows[] = {
      {"a lower-case 15-second chunk",
       "Microphone: okay so um the vendor called yesterday and they said the servers arrive on "
       "thursday so we decided to keep the old racks until then and i will call them tomorrow "
       "to confirm uh anyway what else\n",
       {{"Microphone: okay so um the vendor called yesterday and ",
         "Microphone: okay so um the vendor called yesterday"},
        {"they said the servers arrive on thursday so ",
         "they said the servers arrive on thursday"},
        {"we decided to keep the old racks until then and ",
         "we decided to keep the old racks until then"},
        {"i will call them tomorrow to confirm uh anyway ", "i will call them tomorrow to confirm"},
        whole("what else\n")}},
      {"a conjunction that no subject follows joins words, not clauses",
       "Microphone: we keep the old racks and the new switches until march\n",
       {whole("Microphone: we keep the old racks and the new switches until march\n")}},
      {"a clause holds at least three words",
       "System audio: okay so we agreed and i will send it\n",
       {whole("System audio: okay so we agreed and i will send it\n")}},
      {"German",
       "Microphone: \u00e4hm also wir haben den export getestet und wir m\u00fcssen den "
       "speicher erh\u00f6hen\n",
       {{"Microphone: \u00e4hm also wir haben den export getestet und ",
         "Microphone: \u00e4hm also wir haben den export getestet"},
        whole("wir m\u00fcssen den speicher erh\u00f6hen\n")}},
      {"French",
       "Microphone: bon alors on a test\u00e9 la synchronisation euh elle ne marche plus depuis "
       "lundi\n",
       {{"Microphone: bon alors on a test\u00e9 la synchronisation euh ",
         "Microphone: bon alors on a test\u00e9 la synchronisation"},
        whole("elle ne marche plus depuis lundi\n")}},
      {"Spanish",
       "System audio: bueno pues el servidor se cay\u00f3 anoche y nadie lo ha revisado\n",
       {{"System audio: bueno pues el servidor se cay\u00f3 anoche y ",
         "System audio: bueno pues el servidor se cay\u00f3 anoche"},
        whole("nadie lo ha revisado\n")}},
      {"punctuated sentences stay as they are",
       "Microphone: We agreed and we will ship. So we decided and I will call.\n",
       {whole("Microphone: We agreed and we will ship."), whole(" So we decided and I will call."),
        whole("\n")}},
      {"the unpunctuated rest of a punctuated line",
       "Microphone: We agreed. then um we talked about the budget and they said it works\n",
       {whole("Microphone: We agreed."),
        {" then um we talked about the budget and ", " then um we talked about the budget"},
        whole("they said it works\n")}},
      {"the end of the text without a line feed",
       "um okay the build is red so we rolled back",
       {{"um okay the build is red so ", "um okay the build is red"}, whole("we rolled back")}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    EXPECT_EQ(units_of(row.transcript), row.units);
  }
}

TEST(SplitClauses, LongStretchesAreCutAtTheirLastSpaceBeforeThe360thCharacter) {
  // 60 words of seven characters: the sentence rules cut the 52nd word after its third letter.
  std::string words;
  for (int i = 0; i < 60; ++i) words += "update ";
  const std::string line = words + "\n";
  ASSERT_EQ(split_sentences(line)[0].size(), 360u);
  const std::vector<Unit> units = units_of(line);
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0].text, words.substr(0, 51 * 7));
  EXPECT_EQ(units[1].text, words.substr(51 * 7) + "\n");
  // Without a space the cut stays at the 360th character; a terminator after the cut ends the
  // rest as the sentence rules do.
  const std::string run(400, 'x');
  const std::vector<Unit> pieces = units_of(run + ".");
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].text, run.substr(0, 360));
  EXPECT_EQ(pieces[1].text, run.substr(360) + ".");
  EXPECT_TRUE(units_of("").empty());
}

}  // namespace
}  // namespace corvane::summary
