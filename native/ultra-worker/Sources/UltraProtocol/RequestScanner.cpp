/*
 * Checks a whole line as JSON in one forward pass and records where the known members of its
 * top-level object lie, as byte offsets into the line. run walks the top-level members itself,
 * finds the slot for a key through member_slot and passes the value to value, which sends brackets
 * to container and the rest to scalar. A helper that answers false ends the scan. Afterwards
 * scanned_int64 and unescape_json_string turn a recorded range into a number or plain text,
 * relying on the checks made here.
 */
#include "UltraProtocol/RequestScanner.hpp"

#include <algorithm>
#include <array>
#include <bitset>
#include <charconv>
#include <string>

#include "unicode/utf8.hpp"

namespace corvane::worker {
namespace {

// How a byte is handled inside a string: plain bytes are skipped in a tight loop.
enum : std::uint8_t { kPlain, kQuote, kBackslash, kControl, kNonAscii };

// Entries not set below stay 0, which is kPlain, so kPlain must remain the first enumerator.
constexpr std::array<std::uint8_t, 256> kStringClass = [] {
  std::array<std::uint8_t, 256> classes{};
  for (int c = 0; c < 0x20; ++c) classes[c] = kControl;
  for (int c = 0x80; c < 0x100; ++c) classes[c] = kNonAscii;
  classes['"'] = kQuote;
  classes['\\'] = kBackslash;
  return classes;
}();

int hex_digit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits at p as a code unit, or -1.
long hex4(const unsigned char* p) {
  // Reads four bytes without a bounds check, so the caller must have made sure they exist. "00e9"
  // gives 0xE9, and -1 lies outside the range of real code units.
  long v = 0;
  for (int i = 0; i < 4; ++i) {
    int d = hex_digit(p[i]);
    if (d < 0) return -1;
    v = v << 4 | d;
  }
  return v;
}

std::size_t utf8_length(unsigned long cp) {
  return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

bool is_high_surrogate(long u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(long u) { return u >= 0xDC00 && u <= 0xDFFF; }

// A cursor over one line, used for a single run. The helpers leave p_ just past what they
// accepted; after a failure its position means nothing, as nothing backtracks. The line must
// outlive the scanner, which holds pointers into it.
class Scanner {
 public:
  explicit Scanner(std::string_view line)
      : begin_(reinterpret_cast<const unsigned char*>(line.data())),
        p_(begin_),
        end_(begin_ + line.size()) {}

  ScannedRequest run();

 private:
  void skip_whitespace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }
  bool at_end() const { return p_ == end_; }
  // The length of the well-formed UTF-8 sequence at `at`, or 0 (a real U+FFFD is well formed).
  std::size_t well_formed_length(std::size_t at) const {
    const std::string_view line(reinterpret_cast<const char*>(begin_),
                                static_cast<std::size_t>(end_ - begin_));
    const unicode::CodePoint cp = unicode::decode_at(line, at);
    // The replacement character can stand for malformed bytes or be really present in the line, so
    // in that case the bytes themselves decide.
    if (cp.value != unicode::kReplacementCharacter) return cp.size;
    return line.substr(at, 3) == "\xEF\xBF\xBD" ? 3 : 0;
  }
  std::size_t offset(const unsigned char* p) const { return static_cast<std::size_t>(p - begin_); }

  bool value(ScannedValue& out, std::size_t depth);
  bool scalar(ScannedValue& out);
  bool string(ScannedValue& out);
  bool number(ScannedValue& out);
  bool literal(std::string_view word);
  bool container(std::size_t depth);
  bool key_and_colon();
  ScannedValue* member_slot(const ScannedValue& key, ScannedRequest& request);

  // Recorded offsets count from here, which keeps them usable after the line's storage has moved.
  const unsigned char* const begin_;
  const unsigned char* p_;
  const unsigned char* const end_;
};

// Expects p_ at the opening quote. Records the range between the quotes and the size the text will
// have once unescaped, without writing anything; unescape_json_string must produce exactly that
// many bytes, because its callers size their buffers by it.
bool Scanner::string(ScannedValue& out) {
  ++p_;  // the opening quote
  const unsigned char* start = p_;
  std::size_t saved = 0;  // how many bytes the escapes are longer than what they stand for
  bool escaped = false;
  for (;;) {
    while (p_ < end_ && kStringClass[*p_] == kPlain) ++p_;
    if (at_end()) return false;
    switch (kStringClass[*p_]) {
      case kQuote:
        out.kind = JsonKind::string;
        out.begin = offset(start);
        out.end = offset(p_);
        out.escaped = escaped;
        out.value_bytes = out.end - out.begin - saved;
        ++p_;
        return true;
      case kBackslash: {
        escaped = true;
        // A backslash as the last byte has no escape letter to read.
        if (end_ - p_ < 2) return false;
        switch (p_[1]) {
          case '"':
          case '\\':
          case '/':
          case 'b':
          case 'f':
          case 'n':
          case 'r':
          case 't':
            p_ += 2;
            saved += 1;
            break;
          case 'u': {
            // All six bytes of the escape must be there before hex4 reads its digits.
            if (end_ - p_ < 6) return false;
            long unit = hex4(p_ + 2);
            // A low surrogate is accepted only as the second half of a pair, so one met here
            // stands alone and is refused.
            if (unit < 0 || is_low_surrogate(unit)) return false;
            std::size_t raw = 6;
            unsigned long cp = static_cast<unsigned long>(unit);
            if (is_high_surrogate(unit)) {
              if (end_ - p_ < 12 || p_[6] != '\\' || p_[7] != 'u') return false;
              long low = hex4(p_ + 8);
              if (!is_low_surrogate(low)) return false;
              cp = 0x10000 + ((static_cast<unsigned long>(unit) - 0xD800) << 10) +
                   (static_cast<unsigned long>(low) - 0xDC00);
              raw = 12;
            }
            p_ += raw;
            saved += raw - utf8_length(cp);
            break;
          }
          default:
            return false;
        }
        break;
      }
      // JSON wants control characters below 0x20 escaped, so a raw tab or line feed ends the scan.
      case kControl:
        return false;
      // What remains is kNonAscii: the whole sequence is checked and stepped over at once, so p_
      // does not stop inside a character.
      default: {
        std::size_t n = well_formed_length(offset(p_));
        if (n == 0) return false;
        p_ += n;
      }
    }
  }
}

// Expects p_ at a minus sign or a digit. It stops at the first byte that cannot continue the
// number and leaves that byte for the caller to judge.
bool Scanner::number(ScannedValue& out) {
  const unsigned char* start = p_;
  auto digits = [&] {
    const unsigned char* first = p_;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    return p_ > first;
  };
  if (*p_ == '-') ++p_;
  if (at_end()) return false;
  // A leading zero stands alone: for 01 the scan stops after the 0, and the caller then refuses
  // the 1 because it is no comma, closing bracket or end.
  if (*p_ == '0') {
    ++p_;
  } else if (!digits()) {
    return false;
  }
  // This goes by the spelling, not the value: 1.0 and 1e2 are numbers but not integers.
  bool integer = true;
  if (p_ < end_ && *p_ == '.') {
    integer = false;
    ++p_;
    if (!digits()) return false;
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    integer = false;
    ++p_;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (!digits()) return false;
  }
  out.kind = JsonKind::number;
  out.begin = offset(start);
  out.end = offset(p_);
  out.integer = integer;
  return true;
}

// Does not look past the word: in truex the x is left for the caller, which refuses it.
bool Scanner::literal(std::string_view word) {
  if (static_cast<std::size_t>(end_ - p_) < word.size()) return false;
  if (std::string_view(reinterpret_cast<const char*>(p_), word.size()) != word) return false;
  p_ += word.size();
  return true;
}

bool Scanner::scalar(ScannedValue& out) {
  switch (*p_) {
    case '"':
      return string(out);
    case 't':
      out.kind = JsonKind::boolean;
      return literal("true");
    case 'f':
      out.kind = JsonKind::boolean;
      return literal("false");
    case 'n':
      out.kind = JsonKind::null;
      return literal("null");
    default:
      if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) return number(out);
      return false;
  }
}

// Expects p_ at a value's first byte; `depth` counts the containers around it.
bool Scanner::value(ScannedValue& out, std::size_t depth) {
  if (*p_ == '{' || *p_ == '[') {
    // A container gets its kind but no range, since its contents are only checked.
    out.kind = *p_ == '{' ? JsonKind::object : JsonKind::array;
    return container(depth);
  }
  return scalar(out);
}

// After a member's key string: the key, optional white space, ':' and white space up to the
// member's value, which must follow.
bool Scanner::key_and_colon() {
  // This also runs after a comma inside an object, so {"a":1,} fails here: the closing brace is no
  // quote.
  if (at_end() || *p_ != '"') return false;
  ScannedValue key;
  if (!string(key)) return false;
  skip_whitespace();
  if (at_end() || *p_ != ':') return false;
  ++p_;
  skip_whitespace();
  return !at_end();
}

// Skips a whole array or object without recursion; p_ is at its opening bracket.
bool Scanner::container(std::size_t depth) {
  // One bit for each open container replaces a call stack, so deep nesting costs no stack space.
  // Bits are indexed by absolute depth, and those below the starting depth stay unused.
  std::bitset<kMaximumJsonDepth> is_object;  // per open container below `depth`
  const std::size_t outer = depth;
  for (;;) {
    // p_ is at the first byte of a value.
    bool have_value = false;
    if (*p_ == '{' || *p_ == '[') {
      // Tested before the bit is written, which keeps the index inside the bitset; exactly
      // kMaximumJsonDepth nested containers are accepted.
      if (depth == kMaximumJsonDepth) return false;
      const bool object = *p_ == '{';
      is_object[depth++] = object;
      ++p_;
      skip_whitespace();
      if (at_end()) return false;
      // An empty container is already a complete value. Otherwise the outer loop goes on to the
      // first element, for an object after its key and colon.
      if (*p_ == (object ? '}' : ']')) {
        ++p_;
        --depth;
        have_value = true;
      } else if (object && !key_and_colon()) {
        return false;
      }
    } else {
      ScannedValue ignored;
      if (!scalar(ignored)) return false;
      have_value = true;
    }
    // After a complete value: close containers or move on to the next element.
    while (have_value) {
      // Back at the starting depth, the value is complete. For [{"a":1}] entered at depth 1, the
      // depth goes 2, 3, then 2 and 1 as the brackets close.
      if (depth == outer) return true;
      skip_whitespace();
      if (at_end()) return false;
      const bool object = is_object[depth - 1];
      if (*p_ == ',') {
        ++p_;
        skip_whitespace();
        // For an array, this only makes sure that a byte follows; a closing bracket after the
        // comma, as in [1,], then fails in scalar.
        if (object ? !key_and_colon() : at_end()) return false;
        have_value = false;
      } else if (*p_ == (object ? '}' : ']')) {
        ++p_;
        --depth;
      } else {
        return false;
      }
    }
  }
}

ScannedValue* Scanner::member_slot(const ScannedValue& key, ScannedRequest& request) {
  char name[8];
  // The longest known key, "samples", has 7 bytes. Longer keys cannot match and are not unescaped,
  // which also keeps the write inside `name`.
  if (key.value_bytes < sizeof name) {
    const char* raw = reinterpret_cast<const char*>(begin_) + key.begin;
    char* end = unescape_json_string(raw, raw + (key.end - key.begin), name);
    std::string_view k(name, static_cast<std::size_t>(end - name));
    ScannedValue* slot = k == "id"        ? &request.id
                         : k == "samples" ? &request.samples
                         : k == "locale"  ? &request.locale
                                          : nullptr;
    if (slot) {
      // A slot that is already filled means a repeated member. The slot is still returned, so the
      // later value replaces the earlier one, but the flag marks the request as unacceptable.
      if (slot->kind != JsonKind::absent) {
        request.unexpected_members = true;
        if (slot == &request.id) request.repeated_id = true;
      }
      return slot;
    }
  }
  request.unexpected_members = true;
  return nullptr;
}

ScannedRequest Scanner::run() {
  ScannedRequest request;
  skip_whitespace();
  if (at_end()) return request;
  // A line such as [1] or 5 can be valid JSON without being an object; only `valid` is set for it.
  if (*p_ != '{') {
    ScannedValue ignored;
    if (!value(ignored, 0)) return request;
    skip_whitespace();
    request.valid = at_end();
    return request;
  }
  ++p_;
  skip_whitespace();
  if (at_end()) return request;
  if (*p_ != '}') {
    for (;;) {
      // After a comma another key must follow, so {"id":1,} stops here.
      if (*p_ != '"') return request;
      ScannedValue key;
      if (!string(key)) return request;
      skip_whitespace();
      if (at_end() || *p_ != ':') return request;
      ++p_;
      skip_whitespace();
      if (at_end()) return request;
      ScannedValue* slot = member_slot(key, request);
      // Scanned into a local first, so the slot changes only once the whole value has been
      // accepted.
      ScannedValue member;
      // The depth is 1 because the top-level object itself already counts as one open container.
      if (!value(member, 1)) return request;
      if (slot) *slot = member;
      skip_whitespace();
      if (at_end()) return request;
      if (*p_ == '}') break;
      if (*p_ != ',') return request;
      ++p_;
      skip_whitespace();
      if (at_end()) return request;
    }
  }
  // Both the empty object and the loop's break arrive here with p_ at the closing brace.
  ++p_;
  skip_whitespace();
  // Anything but white space after the object makes the line invalid, even a second complete
  // object.
  if (!at_end()) return request;
  request.valid = true;
  request.object = true;
  return request;
}

}  // namespace

ScannedRequest scan_request(std::string_view line) { return Scanner(line).run(); }

std::optional<std::int64_t> scanned_int64(std::string_view line, const ScannedValue& value) {
  if (value.kind != JsonKind::number || !value.integer) return std::nullopt;
  const char* first = line.data() + value.begin;
  const char* last = line.data() + value.end;
  std::int64_t v = 0;
  // Digits that do not fit give an error instead of wrapping: 9223372036854775808 is one too large
  // and yields nothing.
  auto [ptr, ec] = std::from_chars(first, last, v);
  if (ec != std::errc() || ptr != last) return std::nullopt;
  return v;
}

// Requires text that Scanner::string has accepted, since the reads after a backslash are not
// checked against raw_end. `out` may equal `raw`, because an escape is never shorter than its
// result and writing cannot overtake reading. Returns the end of what was written, without adding
// a terminator.
char* unescape_json_string(const char* raw, const char* raw_end, char* out) {
  auto u = [](const char* p) { return hex4(reinterpret_cast<const unsigned char*>(p)); };
  while (raw < raw_end) {
    if (*raw != '\\') {
      *out++ = *raw++;
      continue;
    }
    const char e = raw[1];
    raw += 2;
    switch (e) {
      case 'b':
        *out++ = '\b';
        break;
      case 'f':
        *out++ = '\f';
        break;
      case 'n':
        *out++ = '\n';
        break;
      case 'r':
        *out++ = '\r';
        break;
      case 't':
        *out++ = '\t';
        break;
      case 'u': {
        unsigned long cp = static_cast<unsigned long>(u(raw));
        raw += 4;
        if (is_high_surrogate(static_cast<long>(cp))) {
          // raw now stands at the second escape's backslash, so its digits start two bytes on, and
          // the whole escape is six bytes long.
          const unsigned long low = static_cast<unsigned long>(u(raw + 2));
          raw += 6;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        std::string encoded;
        unicode::append_utf8(encoded, static_cast<char32_t>(cp));
        out = std::copy(encoded.begin(), encoded.end(), out);
        break;
      }
      // The escaped character stands for itself, so the byte after the backslash is copied as it
      // is.
      default:
        *out++ = e;
        break;  // '"', '\\' and '/'
    }
  }
  return out;
}

}  // namespace corvane::worker
