#include "summary/clauses.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "unicode/case.hpp"
#include "unicode/properties.hpp"
#include "unicode/segments.hpp"
#include "unicode/utf8.hpp"

namespace corvane::summary {
namespace {

// The words that join spoken clauses, per language, each list "|"-separated; a phrase may have
// two words. Discourse words end a clause whatever follows; conjunctions end one only when a
// subject follows them. Subjects are compared up to an apostrophe ("i'll" is "i", "j'ai" is "j").
struct JoiningWords {
  std::string_view language;
  std::string_view discourse;
  std::string_view conjunctions;
  std::string_view subjects;
};

constexpr JoiningWords kJoiningWords[] = {
    {"en", "okay|ok|um|uh|erm|hmm|anyway|anyways|alright",
     "and|but|so|and then|so then|and so|but then",
     "i|we|you|they|he|she|it|someone|somebody|nobody|everyone|there"},
    {"es", "bueno|vale|eh|o sea|pues", "y|pero|entonces|y luego|y entonces|así que",
     "yo|nosotros|nosotras|ellos|ellas|él|ella|alguien|nadie|hay|se"},
    {"de", "okay|ähm|äh|naja|also gut", "und|aber|also|und dann|aber dann",
     "ich|wir|du|ihr|sie|er|es|jemand|niemand|man"},
    {"fr", "bon|euh|ben|bref|voilà", "et|mais|donc|alors|puis|et puis|et donc|et alors",
     "je|j|on|nous|vous|ils|elles|il|elle|quelqu|personne|c"},
};

// A clause is cut only after this many words that are not joining words.
constexpr std::size_t kClauseWords = 3;

using Phrase = std::vector<std::string>;

std::vector<std::string> split_list(std::string_view list, char separator) {
  std::vector<std::string> items;
  while (!list.empty()) {
    const std::size_t at = list.find(separator);
    items.emplace_back(list.substr(0, at));
    if (at == std::string_view::npos) break;
    list.remove_prefix(at + 1);
  }
  return items;
}

struct Joiners {
  std::vector<Phrase> discourse;
  std::vector<Phrase> conjunctions;
  std::vector<std::string> subjects;
};

const Joiners& joiners() {
  static const Joiners words = [] {
    Joiners all;
    auto phrases = [](std::string_view list, std::vector<Phrase>& into) {
      for (const std::string& phrase : split_list(list, '|')) {
        into.push_back(split_list(phrase, ' '));
      }
    };
    for (const JoiningWords& language : kJoiningWords) {
      phrases(language.discourse, all.discourse);
      phrases(language.conjunctions, all.conjunctions);
      for (std::string& subject : split_list(language.subjects, '|')) {
        all.subjects.push_back(std::move(subject));
      }
    }
    return all;
  }();
  return words;
}

// One word of a stretch: where it lies, and its lower-case form without the punctuation around
// it.
struct Word {
  std::size_t begin;
  std::size_t end;
  std::string key;
};

bool is_word_character(char32_t c) {
  return unicode::is_alphanumeric(c) || c == U'\'' || c == U'\u2019';
}

std::vector<Word> words_of(std::string_view text, std::size_t from) {
  std::vector<Word> words;
  std::size_t begin = std::string_view::npos;
  auto take = [&](std::size_t end) {
    if (begin == std::string_view::npos) return;
    std::string_view word = text.substr(begin, end - begin);
    // Punctuation around the word is not part of it.
    std::size_t first = 0;
    std::size_t last = word.size();
    while (first < last && !is_word_character(unicode::decode_at(word, first).value)) {
      first += unicode::decode_at(word, first).size;
    }
    while (last > first && !is_word_character(unicode::decode_before(word, last).value)) {
      last -= unicode::decode_before(word, last).size;
    }
    words.push_back({begin, end, unicode::to_lower(word.substr(first, last - first))});
    begin = std::string_view::npos;
  };
  for (const auto [value, offset, size] : unicode::code_points(text.substr(from))) {
    if (unicode::is_white_space(value)) {
      take(from + offset);
    } else if (begin == std::string_view::npos) {
      begin = from + offset;
    }
  }
  take(text.size());
  return words;
}

// The number of words of the longest phrase of the list that starts at word i; 0 for none.
std::size_t phrase_at(const std::vector<Phrase>& phrases, const std::vector<Word>& words,
                      std::size_t i) {
  std::size_t longest = 0;
  for (const Phrase& phrase : phrases) {
    if (phrase.size() <= longest || i + phrase.size() > words.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < phrase.size() && same; ++k) same = words[i + k].key == phrase[k];
    if (same) longest = phrase.size();
  }
  return longest;
}

bool is_subject(const Word& word) {
  const std::string& key = word.key;
  std::size_t apostrophe = std::min(key.find('\''), key.find("\u2019"));
  const std::string head = key.substr(0, apostrophe);
  const std::vector<std::string>& subjects = joiners().subjects;
  return std::find(subjects.begin(), subjects.end(), head) != subjects.end();
}

struct Cut {
  std::size_t at;        // where the next clause begins
  std::size_t body_end;  // where the words of this clause end
};

// Where the stretch is cut at joining words, in order.
std::vector<Cut> clause_cuts(std::string_view stretch) {
  const std::string_view spoken = strip_speaker_label(stretch);
  const std::vector<Word> words =
      words_of(stretch, spoken.empty() ? stretch.size()
                                       : static_cast<std::size_t>(spoken.data() - stretch.data()));
  const Joiners& joining = joiners();
  std::vector<Cut> cuts;
  std::size_t clause_words = 0;
  std::size_t last_word_end = 0;
  for (std::size_t i = 0; i < words.size();) {
    std::size_t j = i;
    bool discourse = false;
    while (j < words.size()) {
      const std::size_t d = phrase_at(joining.discourse, words, j);
      const std::size_t c = phrase_at(joining.conjunctions, words, j);
      if (d == 0 && c == 0) break;
      discourse |= d >= c;
      j += std::max(d, c);
    }
    if (j == i) {
      ++clause_words;
      last_word_end = words[i].end;
      ++i;
      continue;
    }
    if (clause_words >= kClauseWords && j < words.size() && (discourse || is_subject(words[j]))) {
      cuts.push_back({words[j].begin, last_word_end});
      clause_words = 0;
    }
    i = j;
  }
  return cuts;
}

// Appends the clause, cut further at its last space before every 360th character.
void add_clause(std::string_view clause, std::size_t body_size, std::vector<std::string>& units,
                std::vector<std::size_t>& bodies) {
  const std::vector<std::size_t> bounds = unicode::grapheme_boundaries(clause);
  std::size_t first = 0;  // grapheme index where the current unit starts
  while (bounds.size() - 1 - first > kLongestSentence) {
    std::size_t end = first + kLongestSentence;
    for (std::size_t g = end; g > first + 1; --g) {
      const std::string_view character = clause.substr(bounds[g - 1], bounds[g] - bounds[g - 1]);
      if (unicode::is_white_space(unicode::decode_at(character, 0).value)) {
        end = g;
        break;
      }
    }
    const std::string_view unit = clause.substr(bounds[first], bounds[end] - bounds[first]);
    units.emplace_back(unit);
    bodies.push_back(unit.size());
    first = end;
  }
  const std::size_t rest = bounds[first];
  units.emplace_back(clause.substr(rest));
  bodies.push_back(body_size > rest ? body_size - rest : clause.size() - rest);
}

void add_stretch(std::string_view stretch, std::vector<std::string>& units,
                 std::vector<std::size_t>& bodies) {
  std::size_t begin = 0;
  for (const Cut& cut : clause_cuts(stretch)) {
    add_clause(stretch.substr(begin, cut.at - begin), cut.body_end - begin, units, bodies);
    begin = cut.at;
  }
  add_clause(stretch.substr(begin), stretch.size() - begin, units, bodies);
}

// Whether the piece ends with a terminator character (a carriage return with its line feed is
// one character, which is none).
bool ends_with_terminator(std::string_view piece) {
  if (piece.ends_with("\r\n")) return false;
  return piece.ends_with(".") || piece.ends_with("!") || piece.ends_with("?") ||
         piece.ends_with("\n");
}

bool ends_with_punctuation(std::string_view piece) {
  return piece.ends_with(".") || piece.ends_with("!") || piece.ends_with("?");
}

}  // namespace

SentenceList split_clauses(std::string_view transcript) {
  return split_clauses(transcript, sentence_pieces(transcript));
}

SentenceList split_clauses(std::string_view transcript,
                           const std::vector<std::string_view>& pieces) {
  std::vector<std::string> units;
  std::vector<std::size_t> bodies;
  for (std::size_t i = 0; i < pieces.size();) {
    std::size_t j = i;
    while (j + 1 < pieces.size() && !ends_with_terminator(pieces[j])) ++j;
    if (i == j && ends_with_punctuation(pieces[i])) {
      units.emplace_back(pieces[i]);
      bodies.push_back(pieces[i].size());
    } else {
      const auto begin = static_cast<std::size_t>(pieces[i].data() - transcript.data());
      const auto end =
          static_cast<std::size_t>(pieces[j].data() - transcript.data()) + pieces[j].size();
      add_stretch(transcript.substr(begin, end - begin), units, bodies);
    }
    i = j + 1;
  }
  return SentenceList(std::move(units), bodies);
}

}  // namespace corvane::summary
