// ASCII-only text helpers of the model store (digests, file names, HTTP header names).
#pragma once

#include <string>
#include <string_view>

namespace corvane::model_store {

inline bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Lowers A-Z only; every other byte stays.
inline std::string ascii_lowercase(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace corvane::model_store
