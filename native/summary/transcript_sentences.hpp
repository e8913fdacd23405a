// How the meeting summary cuts a transcript: sentences, fixed-size chunks, the speaker labels and
// capture-gap lines that the core writes into it, and the small queries on the sentence list
// that the highlight rules and the summary engine share.
//
// A transcript holds one line per segment, "Microphone: text" or "System audio: text" ended by a
// line feed, and the line "Capture gap:" where the capture stopped; any text is accepted, these
// forms only decide what is recognised. Every count and cut is in user-perceived characters
// (extended grapheme clusters): a carriage return with its line feed is one character, which is
// not a line feed. Trimming removes White_Space at both ends. Sentences and chunks keep every
// character: joined without separator they give the transcript back exactly.
//
// Everything here is a pure function of its arguments and safe to call from several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::summary {

// A sentence ends right after ".", "!", "?" or a line feed, or at its 360th character.
inline constexpr std::size_t kLongestSentence = 360;

enum class Speaker : std::uint8_t { none, microphone, system };

// Whether the text begins with the characters of the prefix, compared as characters: the bytes
// match and the text does not extend the prefix's last character (":" followed by U+0301 is
// another character than ":"). Requires a non-empty prefix that ends with a character of one
// scalar value.
bool begins_with_characters(std::string_view text, std::string_view prefix);

// The label's speaker when the trimmed sentence begins with one of the six speaker labels
// ("Microphone:", "System audio:", "microphone:", "system_audio:", "[microphone]",
// "[system_audio]", tried in that order); none otherwise.
std::optional<Speaker> label_speaker(std::string_view sentence);

// The sentence trimmed, without its speaker label, trimmed again. A view into the argument.
std::string_view strip_speaker_label(std::string_view sentence);

// The trimmed sentence is exactly "Capture gap:".
bool is_capture_gap(std::string_view sentence);

// Not a capture gap, and something is left after strip_speaker_label: whitespace-only sentences
// (the lone line feed after a punctuated line) and bare labels are no content.
bool is_content_sentence(std::string_view sentence);

// The characters of the text cut into consecutive pieces of `chunk_size` characters (the last
// shorter); none for an empty text. Views into the argument. Requires chunk_size > 0.
std::vector<std::string_view> chunk_transcript(std::string_view transcript, std::size_t chunk_size);

// The sentences of one transcript, in order, with what the rules ask of each computed once.
// Copyable; not shared between threads while being built.
class SentenceList {
 public:
  SentenceList() = default;
  // `body_sizes`, when given, holds one byte count per sentence: how much of its start is its
  // body; without it every body is the whole sentence.
  explicit SentenceList(std::vector<std::string> sentences,
                        const std::vector<std::size_t>& body_sizes = {});

  std::size_t size() const { return sentences_.size(); }
  bool empty() const { return sentences_.empty(); }
  // The sentence exactly as cut from the transcript (label, spaces and terminator included).
  std::string_view operator[](std::size_t index) const { return sentences_[index].text; }
  // The start of the sentence that a passage ending with it shows (the whole sentence unless
  // the list was built with bodies).
  std::string_view body(std::size_t index) const;
  // strip_speaker_label of the sentence.
  std::string_view stripped(std::size_t index) const;
  bool is_capture_gap(std::size_t index) const { return sentences_[index].capture_gap; }
  bool is_content(std::size_t index) const { return sentences_[index].content; }
  // Whether the trimmed sentence begins with a speaker label (so it opens a line).
  bool has_label(std::size_t index) const { return sentences_[index].label.has_value(); }
  // The speaker of the nearest label at or before the index, walking back no further than a
  // capture gap (which answers none); none when no label is found. A sentence in the middle of a
  // line has the speaker of the line's first sentence.
  Speaker speaker_of(std::size_t index) const { return sentences_[index].speaker; }

  // Content sentences from index + step on, walking by step (+1 or -1) inside the list until
  // `max_count` are collected; a capture gap ends the walk, other non-content sentences are
  // passed over. Nearest first.
  std::vector<std::size_t> collect_content_neighbours(std::size_t index, int step,
                                                      std::size_t max_count) const;

  // The sentences from the farthest of the two content neighbours before the index (or the
  // index) to the farthest of the two after it (or the index), joined as they are, non-content
  // sentences between them included.
  std::string context_window(std::size_t index) const;

  // The sentences in [lo, hi) joined without separator.
  std::string join(std::size_t lo, std::size_t hi) const;
  // The same with the body of the last one: the text of a passage. Requires lo < hi.
  std::string passage_text(std::size_t lo, std::size_t hi) const;

 private:
  struct Entry {
    std::string text;
    std::size_t body_size = 0;
    // stripped text as offset and length into `text`
    std::size_t stripped_at = 0;
    std::size_t stripped_size = 0;
    bool capture_gap = false;
    bool content = false;
    std::optional<Speaker> label;
    Speaker speaker = Speaker::none;
  };
  std::vector<Entry> sentences_;
};

// Cuts the transcript into sentences: each piece ends right after ".", "!", "?" or a line feed
// (the terminator stays in it) or once it holds 360 characters; a rest without terminator is the
// last sentence. An empty text gives an empty list.
SentenceList split_sentences(std::string_view transcript);
// The same pieces as views into the transcript.
std::vector<std::string_view> sentence_pieces(std::string_view transcript);

}  // namespace corvane::summary
