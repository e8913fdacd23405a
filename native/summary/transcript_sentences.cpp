/*
 * Text is cut on grapheme boundaries, and each resulting sentence is classified once as gap, label
 * or content. The cutting functions return views into the caller's transcript, so it must outlive
 * them, while SentenceList owns its strings. Its constructor stores offsets, flags and speakers,
 * which the neighbour search and the accessors then only look up. Context windows and passages are
 * rebuilt by joining consecutive entries, so the text between them stays intact.
 */
#include "summary/transcript_sentences.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "unicode/segments.hpp"
#include "unicode/utf8.hpp"
#include "unicode/white_space.hpp"

namespace corvane::summary {
namespace {

struct Label {
  std::string_view text;
  Speaker speaker;
};

// Tried in this order on the trimmed sentence; the first that matches wins.
constexpr std::array<Label, 6> kLabels = {{
    {"Microphone:", Speaker::microphone},
    {"System audio:", Speaker::system},
    {"microphone:", Speaker::microphone},
    {"system_audio:", Speaker::system},
    {"[microphone]", Speaker::microphone},
    {"[system_audio]", Speaker::system},
}};

constexpr std::string_view kCaptureGap = "Capture gap:";

// The result points into the static table and stays valid; null means no label. Matching is
// case-sensitive, which is why both spellings of the microphone label are listed.
const Label* find_label(std::string_view trimmed) {
  for (const Label& label : kLabels) {
    if (begins_with_characters(trimmed, label.text)) return &label;
  }
  return nullptr;
}

// Compares a whole grapheme, so a full stop carrying a combining mark does not end a sentence.
bool is_terminator(std::string_view character) {
  return character == "." || character == "!" || character == "?" || character == "\n";
}

}  // namespace

// A byte match is not enough, since a combining mark after the prefix would change its last
// character. For "es" against "es" plus U+0301, the grapheme starting at "s" takes 3 bytes while
// the prefix has 1 left, so the answer is false. Callers pass a non-empty prefix.
bool begins_with_characters(std::string_view text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  if (text.size() == prefix.size()) return true;
  const std::size_t last = prefix.size() - unicode::decode_before(prefix, prefix.size()).size;
  return unicode::first_grapheme_size(text.substr(last)) == prefix.size() - last;
}

std::optional<Speaker> label_speaker(std::string_view sentence) {
  const Label* label = find_label(unicode::trim(sentence));
  if (label == nullptr) return std::nullopt;
  return label->speaker;
}

// Removes one label at most: "Microphone: System audio: hi" leaves "System audio: hi". The result
// is a view inside `sentence`, which the SentenceList constructor needs for its offset.
std::string_view strip_speaker_label(std::string_view sentence) {
  const std::string_view trimmed = unicode::trim(sentence);
  const Label* label = find_label(trimmed);
  if (label == nullptr) return trimmed;
  return unicode::trim(trimmed.substr(label->text.size()));
}

bool is_capture_gap(std::string_view sentence) { return unicode::trim(sentence) == kCaptureGap; }

// A label with nothing after it, such as "Microphone:", is not content.
bool is_content_sentence(std::string_view sentence) {
  return !is_capture_gap(sentence) && !strip_speaker_label(sentence).empty();
}

std::vector<std::string_view> chunk_transcript(std::string_view transcript,
                                               std::size_t chunk_size) {
  std::vector<std::string_view> chunks;
  if (transcript.empty() || chunk_size == 0) return chunks;
  const std::vector<std::size_t> bounds = unicode::grapheme_boundaries(transcript);
  // `bounds` holds one entry more than there are characters. With 4000 characters and a size of
  // 1800, the chunks are 0-1800, 1800-3600 and 3600-4000, the last cut short by the min.
  for (std::size_t first = 0; first + 1 < bounds.size(); first += chunk_size) {
    const std::size_t last = std::min(first + chunk_size, bounds.size() - 1);
    chunks.push_back(transcript.substr(bounds[first], bounds[last] - bounds[first]));
  }
  return chunks;
}

SentenceList::SentenceList(std::vector<std::string> sentences,
                           const std::vector<std::size_t>& body_sizes) {
  sentences_.reserve(sentences.size());
  Speaker line_speaker = Speaker::none;
  for (std::size_t i = 0; i < sentences.size(); ++i) {
    Entry entry;
    entry.text = std::move(sentences[i]);
    // A missing body size means the whole text, and one that is too large is clamped to it.
    entry.body_size =
        i < body_sizes.size() ? std::min(body_sizes[i], entry.text.size()) : entry.text.size();
    const std::string_view view = entry.text;
    const std::string_view stripped = strip_speaker_label(view);
    // An offset is kept rather than the view, because moving the entry into the vector can
    // relocate a short string's characters and leave a view dangling.
    entry.stripped_at = static_cast<std::size_t>(stripped.data() - view.data());
    entry.stripped_size = stripped.size();
    entry.capture_gap = summary::is_capture_gap(view);
    entry.content = !entry.capture_gap && !stripped.empty();
    entry.label = label_speaker(view);
    // The backward walk of speaker_of, done forwards once: a gap resets, a label sets.
    if (entry.capture_gap) {
      line_speaker = Speaker::none;
    } else if (entry.label) {
      line_speaker = *entry.label;
    }
    // An unlabelled sentence inherits the last label: "Yes." after "Microphone: Hi." is also the
    // microphone's, but after a capture gap it has no speaker.
    entry.speaker = line_speaker;
    sentences_.push_back(std::move(entry));
  }
}

std::string_view SentenceList::body(std::size_t index) const {
  const Entry& entry = sentences_[index];
  return std::string_view(entry.text).substr(0, entry.body_size);
}

std::string_view SentenceList::stripped(std::size_t index) const {
  const Entry& entry = sentences_[index];
  return std::string_view(entry.text).substr(entry.stripped_at, entry.stripped_size);
}

// Lists the nearest neighbour first. Sentences without content are skipped and not counted, while
// a capture gap ends the search. Positions are signed so that stepping back from 0 gives -1 and
// stops the loop.
std::vector<std::size_t> SentenceList::collect_content_neighbours(std::size_t index, int step,
                                                                  std::size_t max_count) const {
  std::vector<std::size_t> found;
  const auto count = static_cast<std::ptrdiff_t>(sentences_.size());
  for (auto at = static_cast<std::ptrdiff_t>(index) + step;
       at >= 0 && at < count && found.size() < max_count; at += step) {
    const auto position = static_cast<std::size_t>(at);
    if (sentences_[position].capture_gap) break;
    if (sentences_[position].content) found.push_back(position);
  }
  return found;
}

std::string SentenceList::context_window(std::size_t index) const {
  const std::vector<std::size_t> before = collect_content_neighbours(index, -1, 2);
  const std::vector<std::size_t> after = collect_content_neighbours(index, +1, 2);
  // back() is the farthest neighbour found. With content at 2, 4, 5, 7 and 8, index 5 gives lo 2
  // and hi 8, and the joined text includes the label-only sentences 3 and 6.
  const std::size_t lo = before.empty() ? index : before.back();
  const std::size_t hi = after.empty() ? index : after.back();
  return join(lo, hi + 1);
}

std::string SentenceList::join(std::size_t lo, std::size_t hi) const {
  std::string text;
  for (std::size_t i = lo; i < hi; ++i) text += sentences_[i].text;
  return text;
}

// Needs lo < hi. Only the last sentence is cut to its body; earlier ones keep their full text so
// the quote runs on unbroken.
std::string SentenceList::passage_text(std::size_t lo, std::size_t hi) const {
  std::string text = join(lo, hi - 1);
  text += body(hi - 1);
  return text;
}

std::vector<std::string_view> sentence_pieces(std::string_view transcript) {
  std::vector<std::string_view> pieces;
  const std::vector<std::size_t> bounds = unicode::grapheme_boundaries(transcript);
  std::size_t piece_start = 0;
  std::size_t piece_characters = 0;
  for (std::size_t g = 0; g + 1 < bounds.size(); ++g) {
    ++piece_characters;
    const std::string_view character = transcript.substr(bounds[g], bounds[g + 1] - bounds[g]);
    // The terminator stays with its piece, so "Really?!" gives "Really?" and "!". A long run
    // without one is cut at kLongestSentence characters, and the count restarts.
    if (is_terminator(character) || piece_characters == kLongestSentence) {
      pieces.emplace_back(transcript.substr(piece_start, bounds[g + 1] - piece_start));
      piece_start = bounds[g + 1];
      piece_characters = 0;
    }
  }
  // Text after the last terminator still becomes a piece, so the pieces join back to the whole
  // transcript.
  if (piece_start < transcript.size()) pieces.emplace_back(transcript.substr(piece_start));
  return pieces;
}

// Copies the pieces into owned strings, so the list does not depend on the transcript staying
// alive.
SentenceList split_sentences(std::string_view transcript) {
  const std::vector<std::string_view> pieces = sentence_pieces(transcript);
  return SentenceList(std::vector<std::string>(pieces.begin(), pieces.end()));
}

}  // namespace corvane::summary
