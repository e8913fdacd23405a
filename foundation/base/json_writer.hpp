// The one compact JSON writer of the application.
//
// Everything that leaves the core for a page (command results, error codes, event payloads) and
// every JSON text that a store keeps is written here, so that one record always has one byte form:
// no whitespace, keys in declaration order, every field written (absent values as null), strings
// escaped byte by byte (only control bytes, '"' and '\\' change), 32-bit floats in their shortest
// round-trip digits with ".0" on integral values and exponents outside 1e-6..1e12.
//
// Record types write themselves with an overload `void write_value(json::Writer&, const T&)` in
// their own namespace; the helpers below find it by argument-dependent lookup, so optionals,
// vectors and `to_text` work for every record. A Writer is not safe to share between threads.
#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::json {

class Writer {
 public:
  Writer();

  void null();
  void boolean(bool v);
  void integer(std::int64_t v);
  void unsigned_integer(std::uint64_t v);
  void float32(float v);
  void string(std::string_view v);
  // Inserts already written JSON text as one value (for example a document stored as JSON).
  void raw(std::string_view json_text);
  // Inserts one value whose JSON text `append(std::string& out)` appends to the output itself,
  // for large values without a second copy (the base64 audio of a speech worker request).
  template <class F>
  void raw_appended(F&& append) {
    before_value();
    append(buf_);
  }

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // The key of the next member of the open object; its value follows with one value call.
  void key(std::string_view k);

  // key(k) followed by the value, for every type that write_value accepts.
  template <class T>
  void field(std::string_view k, const T& v);

  const std::string& text() const { return buf_; }
  std::string take() { return std::move(buf_); }

 private:
  void before_value();

  std::string buf_;
  // One entry per open container: whether it already holds an element.
  std::vector<bool> has_element_;
  bool after_key_ = false;
};

// Appends the JSON string form of `v` (with its quotes) to `out`.
void append_string(std::string& out, std::string_view v);
// The JSON form of a 32-bit float (null for non-finite values).
std::string format_float32(float v);

inline void write_value(Writer& w, bool v) { w.boolean(v); }
inline void write_value(Writer& w, std::nullptr_t) { w.null(); }
template <std::signed_integral T>
void write_value(Writer& w, T v) {
  w.integer(static_cast<std::int64_t>(v));
}
// The formatter Debian 12 has (clang-format 14) cannot lay out requires clauses.
// clang-format off
template <std::unsigned_integral T>
  requires(!std::same_as<T, bool>)
void write_value(Writer& w, T v) { w.unsigned_integer(static_cast<std::uint64_t>(v)); }
// clang-format on
inline void write_value(Writer& w, float v) { w.float32(v); }
inline void write_value(Writer& w, std::string_view v) { w.string(v); }
inline void write_value(Writer& w, const std::string& v) { w.string(v); }
inline void write_value(Writer& w, const char* v) { w.string(v); }

template <class T>
void write_value(Writer& w, const std::optional<T>& v) {
  if (v) {
    write_value(w, *v);
  } else {
    w.null();
  }
}

template <class T>
void write_value(Writer& w, const std::vector<T>& v) {
  w.begin_array();
  for (const auto& e : v) write_value(w, e);
  w.end_array();
}

template <class T>
void Writer::field(std::string_view k, const T& v) {
  key(k);
  write_value(*this, v);
}

// The compact JSON text of any writable value.
template <class T>
std::string to_text(const T& v) {
  Writer w;
  write_value(w, v);
  return w.take();
}

}  // namespace corvane::json
