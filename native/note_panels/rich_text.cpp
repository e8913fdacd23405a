/*
 * Reads RTF bytes into lines of formatted spans and writes such lines as a JSON document. Reader
 * walks the input once with a stack of groups; a nested group inherits its parent's formatting and
 * skip state. Text that is not yet complete waits in bytes_ (code page bytes) or high_surrogate_
 * (half a pair), and at most one of them is filled. Flushing passes it to append(), which builds
 * runs of equal formatting, and lines() cuts the runs at line breaks. New text must flush what
 * waits before it, or the order is lost.
 */
#include "note_panels/rich_text.hpp"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>

#include "base/json_writer.hpp"
#include "unicode/utf8.hpp"

namespace corvane::native {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
// Longer parameters than this are not numbers any reader means; their digits are still consumed.
constexpr int kMaxParameterDigits = 10;
// A larger skip count than this is not one a writer produces; it is clamped.
constexpr int kMaxSkipCount = 16;

// 28591 to 28599 become ISO-8859-1 to ISO-8859-9: 28592 - 28590 gives 2. Other numbers are tried
// as CP names, which iconv may not know.
std::string iconv_name(int code_page) {
  switch (code_page) {
    case 10000:
      return "MACINTOSH";
    case 20127:
      return "ASCII";
    case 65001:
      return "UTF-8";
    default:
      break;
  }
  if (code_page >= 28591 && code_page <= 28599) {
    return "ISO-8859-" + std::to_string(code_page - 28590);
  }
  return "CP" + std::to_string(code_page);
}

// Bytes of one code page to UTF-8; a byte sequence the code page does not define becomes U+FFFD.
class CodePage {
 public:
  // An unknown page is read as CP1252. If that cannot be opened either, convert() keeps ASCII and
  // replaces the other bytes.
  explicit CodePage(int code_page) {
    cd_ = iconv_open("UTF-8", iconv_name(code_page).c_str());
    if (cd_ == kInvalid) cd_ = iconv_open("UTF-8", "CP1252");
  }
  CodePage(const CodePage&) = delete;
  CodePage& operator=(const CodePage&) = delete;
  ~CodePage() {
    if (cd_ != kInvalid) iconv_close(cd_);
  }

  void convert(std::string_view bytes, std::string& out) {
    if (cd_ == kInvalid) {
      for (char c : bytes)
        unicode::append_utf8(out, static_cast<unsigned char>(c) < 0x80 ? c : kReplacement);
      return;
    }
    // The converter's output is checked again: glibc's UTF-8 decoder passes sequences of code
    // points beyond U+10FFFF through unchanged, so a document in code page 65001 could otherwise
    // hand invalid UTF-8 to the page.
    std::string converted;
    convert_with_iconv(bytes, converted);
    out += unicode::to_valid_utf8(converted);
  }

 private:
  // Converts in pieces of up to 256 output bytes. E2BIG only means that the piece is full, so the
  // loop goes on with an empty buffer. On another error iconv leaves `in` at the bad sequence;
  // stepping over one byte guarantees progress, and the reset lets the next byte start afresh. In
  // UTF-8, a lone E2 82 thus becomes two replacement characters.
  void convert_with_iconv(std::string_view bytes, std::string& out) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    std::array<char, 256> buffer;
    while (in_left > 0) {
      char* dst = buffer.data();
      std::size_t dst_left = buffer.size();
      const std::size_t done = iconv(cd_, &in, &in_left, &dst, &dst_left);
      out.append(buffer.data(), buffer.size() - dst_left);
      if (done != static_cast<std::size_t>(-1)) continue;
      if (errno == E2BIG) continue;
      // An undefined or incomplete sequence: one byte becomes the replacement character.
      unicode::append_utf8(out, kReplacement);
      ++in;
      --in_left;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
  }

  static inline const iconv_t kInvalid = reinterpret_cast<iconv_t>(-1);
  iconv_t cd_ = kInvalid;
};

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Destinations whose content is not text of the document.
bool is_skipped_destination(std::string_view word) {
  static constexpr std::string_view kSkipped[] = {
      "fonttbl",      "colortbl",
      "stylesheet",   "info",
      "pict",         "object",
      "header",       "headerl",
      "headerr",      "headerf",
      "footer",       "footerl",
      "footerr",      "footerf",
      "listtable",    "listoverridetable",
      "revtbl",       "rsidtbl",
      "xmlnstbl",     "fldinst",
      "themedata",    "colorschememapping",
      "latentstyles", "datastore",
      "generator",    "filetbl",
      "footnote",     "pgdsctbl",
      "nonshppict",   "shpinst",
      "bkmkstart",    "bkmkend",
  };
  for (std::string_view skipped : kSkipped) {
    if (word == skipped) return true;
  }
  return false;
}

std::optional<char32_t> symbol_word(std::string_view word) {
  struct Symbol {
    std::string_view word;
    char32_t value;
  };
  static constexpr Symbol kSymbols[] = {
      {"tab", U'\t'},      {"emdash", 0x2014},  {"endash", 0x2013},    {"bullet", 0x2022},
      {"lquote", 0x2018},  {"rquote", 0x2019},  {"ldblquote", 0x201C}, {"rdblquote", 0x201D},
      {"emspace", 0x2003}, {"enspace", 0x2002}, {"qmspace", 0x2005},   {"zwj", 0x200D},
      {"zwnj", 0x200C},
  };
  for (const Symbol& s : kSymbols) {
    if (word == s.word) return s.value;
  }
  return std::nullopt;
}

struct Format {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool operator==(const Format&) const = default;
};

// Copied from the parent at '{' and dropped at '}', so a change made inside a group ends with it.
struct Group {
  Format format;
  int skip_count = 1;  // \uc: what follows a \u to stand in for readers without Unicode
  bool skipped = false;
};

class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}

  // Answers nullopt for input that does not begin with an RTF header or nests too deeply. Reading
  // stops at the brace that closes the first group, so later data is ignored; input that ends
  // early still yields what was read.
  std::optional<std::vector<std::vector<RichTextSpan>>> read() {
    if (!data_.starts_with("{\\rtf")) return std::nullopt;
    while (pos_ < data_.size()) {
      const char c = data_[pos_++];
      if (c == '{') {
        if (skipping_ > 0) skipping_ = 0;
        if (groups_.size() >= kMaxRichTextGroupDepth) return std::nullopt;
        groups_.push_back(groups_.empty() ? Group{} : groups_.back());
      } else if (c == '}') {
        skipping_ = 0;
        if (groups_.empty()) break;
        // What the group still holds is text of the group, in its formatting.
        flush_bytes();
        flush_surrogate();
        // Popped only after the flushes, since flush_surrogate() takes its format from the top
        // group.
        groups_.pop_back();
        if (groups_.empty()) break;
      } else if (c == '\\') {
        control();
      } else if (c == '\r' || c == '\n') {
        // Line ends of the file are not text.
      } else if (!skip_one()) {
        text_byte(static_cast<unsigned char>(c));
      }
    }
    flush_bytes();
    flush_surrogate();
    return lines();
  }

 private:
  Group& group() { return groups_.back(); }
  bool in_text() const { return !groups_.empty() && !groups_.back().skipped; }

  // After \u, the next skip_count characters (a byte, an escape or a control word each) stand in
  // for it and are dropped; a group boundary ends the dropping.
  bool skip_one() {
    if (skipping_ == 0) return false;
    --skipping_;
    return true;
  }

  // Reads what follows a backslash: a symbol, or a word with an optional number. One space after
  // the word belongs to it, so "\b x" gives "x" without a leading blank.
  void control() {
    if (pos_ >= data_.size()) return;
    const char c = data_[pos_];
    if (!is_letter(c)) {
      ++pos_;
      symbol(c);
      return;
    }
    const std::size_t start = pos_;
    while (pos_ < data_.size() && is_letter(data_[pos_])) ++pos_;
    const std::string_view word = data_.substr(start, pos_ - start);
    std::optional<long> parameter;
    bool negative = false;
    // A minus is a sign only when a digit follows; otherwise it stays in the input as text.
    if (pos_ < data_.size() && data_[pos_] == '-' && pos_ + 1 < data_.size() &&
        is_digit(data_[pos_ + 1])) {
      negative = true;
      ++pos_;
    }
    if (pos_ < data_.size() && is_digit(data_[pos_])) {
      long value = 0;
      int digits = 0;
      while (pos_ < data_.size() && is_digit(data_[pos_])) {
        if (digits++ < kMaxParameterDigits) value = value * 10 + (data_[pos_] - '0');
        ++pos_;
      }
      parameter = negative ? -value : value;
    }
    if (pos_ < data_.size() && data_[pos_] == ' ') ++pos_;
    if (word == "bin") {
      // Binary data of the given length follows; it is never text.
      const std::size_t length =
          parameter && *parameter > 0 ? static_cast<std::size_t>(*parameter) : 0;
      // Done before the skip check and in skipped groups too, because raw bytes may look like
      // braces or backslashes. The length is cut to what is left of the input.
      pos_ += std::min(length, data_.size() - pos_);
      return;
    }
    if (skip_one()) return;
    word_of(word, parameter);
  }

  void symbol(char c) {
    if (c == '\'') {
      if (pos_ + 1 < data_.size()) {
        const int high = hex_value(data_[pos_]);
        const int low = hex_value(data_[pos_ + 1]);
        if (high >= 0 && low >= 0) {
          pos_ += 2;
          // For \'e9 this is 14 * 16 + 9 = 233, a byte in the current code page.
          if (!skip_one()) text_byte(static_cast<unsigned char>(high * 16 + low));
          return;
        }
      }
      // The malformed digits are not consumed, so they are read next as ordinary characters.
      skip_one();
      return;
    }
    if (c == '*') {
      // The whole group is dropped, whatever destination word follows the star.
      if (!groups_.empty()) group().skipped = true;
      return;
    }
    if (skip_one()) return;
    switch (c) {
      case '\\':
      case '{':
      case '}':
        text_char(static_cast<unsigned char>(c));
        break;
      case '~':
        text_char(0x00A0);
        break;
      case '_':
        text_char(0x2011);
        break;
      case '\n':
      case '\r':
        text_char(U'\n');
        break;
      default:
        // \- (optional hyphen), \| and \: (index marks) and unknown symbols carry no text.
        break;
    }
  }

  // Applies a word to the current group; unknown words are ignored. A switch turns on without a
  // number or with one other than 0, so \b0 turns bold off. ulnone must be tested before the
  // general ul prefix, which would match it too.
  void word_of(std::string_view word, std::optional<long> parameter) {
    if (groups_.empty()) return;
    const bool on = !parameter || *parameter != 0;
    if (is_skipped_destination(word)) {
      group().skipped = true;
    } else if (word == "par" || word == "line") {
      text_char(U'\n');
    } else if (auto symbol = symbol_word(word)) {
      text_char(*symbol);
    } else if (word == "b") {
      group().format.bold = on;
    } else if (word == "i") {
      group().format.italic = on;
    } else if (word == "ulnone") {
      group().format.underline = false;
    } else if (word.starts_with("ul") && word != "ulc") {
      group().format.underline = on;
    } else if (word == "plain") {
      group().format = Format{};
    } else if (word == "uc") {
      group().skip_count = std::clamp<int>(parameter.value_or(1), 0, kMaxSkipCount);
    } else if (word == "u" && parameter) {
      unicode_unit(*parameter);
    } else if (word == "ansicpg" && parameter) {
      set_code_page(static_cast<int>(*parameter));
    } else if (word == "mac") {
      set_code_page(10000);
    } else if (word == "pc") {
      set_code_page(437);
    } else if (word == "pca") {
      set_code_page(850);
    }
  }

  void unicode_unit(long parameter) {
    if (!in_text()) {
      skipping_ = group().skip_count;
      return;
    }
    // The parameter is a signed 16-bit value: negative ones stand for units from 0x8000 up.
    const char32_t unit =
        static_cast<char32_t>(parameter < 0 ? parameter + 65536 : parameter) & 0xFFFF;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      flush_bytes();
      flush_surrogate();
      high_surrogate_ = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      if (high_surrogate_ != 0) {
        const char32_t combined = 0x10000 + ((high_surrogate_ - 0xD800) << 10) + (unit - 0xDC00);
        // Cleared first, or text_char() would flush it as an unpaired half.
        high_surrogate_ = 0;
        text_char(combined);
      } else {
        text_char(kReplacement);
      }
    } else {
      text_char(unit);
    }
    skipping_ = group().skip_count;
  }

  void set_code_page(int code_page) {
    // Bytes already gathered belong to the old code page, so they are converted before its codec
    // goes. The next flush opens the new one.
    flush_bytes();
    code_page_ = code_page;
    codec_.reset();
  }

  // A byte of text in the document's code page.
  void text_byte(unsigned char byte) {
    if (!in_text()) return;
    if (byte < 0x80) {
      text_char(byte);
      return;
    }
    flush_surrogate();
    // Bytes from 0x80 up are gathered so that a sequence is converted whole: in code page 65001,
    // \'c3 and \'a9 give one character. A change of format ends the gathering, because one flush
    // writes a single format.
    if (!bytes_.empty() && bytes_format_ != group().format) flush_bytes();
    bytes_format_ = group().format;
    bytes_ += static_cast<char>(byte);
  }

  void text_char(char32_t c) {
    if (!in_text()) return;
    flush_bytes();
    flush_surrogate();
    std::string utf8;
    unicode::append_utf8(utf8, c);
    append(utf8, group().format);
  }

  void flush_bytes() {
    if (bytes_.empty()) return;
    if (!codec_) codec_.emplace(code_page_);
    std::string utf8;
    codec_->convert(bytes_, utf8);
    bytes_.clear();
    // Uses the format saved with the bytes, as the group's may have changed since.
    append(utf8, bytes_format_);
  }

  // A high surrogate that no low one followed.
  void flush_surrogate() {
    if (high_surrogate_ == 0) return;
    high_surrogate_ = 0;
    std::string utf8;
    unicode::append_utf8(utf8, kReplacement);
    append(utf8, group().format);
  }

  void append(const std::string& utf8, const Format& format) {
    if (runs_.empty() || !(runs_.back().format == format)) runs_.push_back(Run{format, {}});
    runs_.back().text += utf8;
  }

  // A run may cover several lines, and a line may hold several runs. There is at least one line,
  // and a break at the very end adds an empty one: a run of "a" and a line break gives a line with
  // "a" and a line without spans.
  std::vector<std::vector<RichTextSpan>> lines() const {
    std::vector<std::vector<RichTextSpan>> out(1);
    for (const Run& run : runs_) {
      std::string_view rest = run.text;
      for (;;) {
        const std::size_t end = rest.find('\n');
        const std::string_view piece = rest.substr(0, end);
        if (!piece.empty()) {
          out.back().push_back(RichTextSpan{std::string(piece), run.format.bold, run.format.italic,
                                            run.format.underline});
        }
        if (end == std::string_view::npos) break;
        out.emplace_back();
        rest.remove_prefix(end + 1);
      }
    }
    return out;
  }

  struct Run {
    Format format;
    std::string text;
  };

  // Only a view, so the caller's bytes must outlive the Reader; the spans it returns own their
  // text.
  std::string_view data_;
  std::size_t pos_ = 0;
  std::vector<Group> groups_;
  std::vector<Run> runs_;
  int skipping_ = 0;
  char32_t high_surrogate_ = 0;
  int code_page_ = 1252;
  std::optional<CodePage> codec_;
  std::string bytes_;
  Format bytes_format_;
};

}  // namespace

std::optional<std::vector<std::vector<RichTextSpan>>> read_rich_text(std::string_view data) {
  return Reader(data).read();
}

// Writes one paragraph block per line. An empty line keeps its block with an empty spans array, so
// blank lines survive.
std::string rich_text_document_json(const std::vector<std::vector<RichTextSpan>>& lines) {
  json::Writer w;
  w.begin_object();
  w.key("blocks");
  w.begin_array();
  for (const auto& line : lines) {
    w.begin_object();
    w.key("kind");
    w.string("paragraph");
    w.key("spans");
    w.begin_array();
    for (const RichTextSpan& span : line) {
      w.begin_object();
      w.key("text");
      w.string(span.text);
      w.key("bold");
      w.boolean(span.bold);
      w.key("italic");
      w.boolean(span.italic);
      w.key("underline");
      w.boolean(span.underline);
      w.end_object();
    }
    w.end_array();
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return w.take();
}

}  // namespace corvane::native
