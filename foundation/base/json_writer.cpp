/*
 * Builds JSON text by appending to one string, working out the commas itself from a stack of
 * flags, one for each open container. Value calls and container openings go through before_value,
 * which adds a comma when the innermost container already holds an element. A key places its own
 * comma and makes the next before_value add none. Each begin call needs its matching end call,
 * since the end calls pop the stack without checking it.
 */
#include "base/json_writer.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace corvane::json {

Writer::Writer() { buf_.reserve(128); }

// At top level the stack is empty, so no comma is written. Inside [1,2] the first value only sets
// the flag and the second finds it set.
void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!has_element_.empty()) {
    if (has_element_.back()) buf_.push_back(',');
    has_element_.back() = true;
  }
}

void Writer::null() {
  before_value();
  buf_ += "null";
}

void Writer::boolean(bool v) {
  before_value();
  buf_ += v ? "true" : "false";
}

void Writer::integer(std::int64_t v) {
  before_value();
  // The longest 64-bit integer takes 20 characters, sign included, so the conversion cannot run
  // out of room.
  char tmp[24];
  auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
  buf_.append(tmp, r.ptr);
}

void Writer::unsigned_integer(std::uint64_t v) {
  before_value();
  char tmp[24];
  auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
  buf_.append(tmp, r.ptr);
}

void Writer::float32(float v) {
  before_value();
  buf_ += format_float32(v);
}

void Writer::string(std::string_view v) {
  before_value();
  append_string(buf_, v);
}

void Writer::raw(std::string_view json_text) {
  before_value();
  buf_ += json_text;
}

void Writer::begin_object() {
  before_value();
  buf_.push_back('{');
  has_element_.push_back(false);
}

void Writer::end_object() {
  buf_.push_back('}');
  has_element_.pop_back();
}

void Writer::begin_array() {
  before_value();
  buf_.push_back('[');
  has_element_.push_back(false);
}

void Writer::end_array() {
  buf_.push_back(']');
  has_element_.pop_back();
}

// Needs an open object, because back() on an empty stack is undefined.
void Writer::key(std::string_view k) {
  if (has_element_.back()) buf_.push_back(',');
  has_element_.back() = true;
  append_string(buf_, k);
  buf_.push_back(':');
  after_key_ = true;
}

void append_string(std::string& out, std::string_view v) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char ch : v) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass the c < 0x20 test
    // below.
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case 0x08:
        out += "\\b";
        break;
      case 0x09:
        out += "\\t";
        break;
      case 0x0A:
        out += "\\n";
        break;
      case 0x0C:
        out += "\\f";
        break;
      case 0x0D:
        out += "\\r";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

std::string format_float32(float v) {
  if (!std::isfinite(v)) return "null";
  if (v == 0.0f) return std::signbit(v) ? "-0.0" : "0.0";

  // Shortest round-trip digits in scientific form, e.g. "1.5e-07" or "3e+00".
  char tmp[64];
  auto r = std::to_chars(tmp, tmp + sizeof tmp, v, std::chars_format::scientific);
  std::string_view sci(tmp, static_cast<std::size_t>(r.ptr - tmp));
  std::string out;
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  auto epos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, epos)) {
    if (c != '.') digits.push_back(c);
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // The copy gives atoi the terminating null that a string_view lacks.
  int e = std::atoi(std::string(sci.substr(epos + 1)).c_str());
  int n = static_cast<int>(digits.size());

  // The value is digits with the point after the first one, times 10^e. So 1500 has "15" and e =
  // 3, and gets two zeros and ".0"; 12.5 has "125" and e = 1, and splits after "12"; 0.0015 has
  // "15" and e = -3, and gets "0.00" in front.
  if (e >= -6 && e <= 12) {
    if (e >= n - 1) {
      out += digits;
      out.append(static_cast<std::size_t>(e + 1 - n), '0');
      out += ".0";
    } else if (e >= 0) {
      out += digits.substr(0, static_cast<std::size_t>(e + 1));
      out.push_back('.');
      out += digits.substr(static_cast<std::size_t>(e + 1));
    } else {
      out += "0.";
      out.append(static_cast<std::size_t>(-e - 1), '0');
      out += digits;
    }
    return out;
  }
  out.push_back(digits[0]);
  if (n > 1) {
    out.push_back('.');
    out += digits.substr(1);
  }
  // The exponent loses its zero padding: 1.5e-07 becomes 1.5e-7.
  out.push_back('e');
  out.push_back(e < 0 ? '-' : '+');
  out += std::to_string(e < 0 ? -e : e);
  return out;
}

}  // namespace corvane::json
