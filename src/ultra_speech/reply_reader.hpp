// Bounded reading of the speech worker's reply lines.
//
// A reply is one line ended by a line feed of at most 1,048,576 bytes, line feed included; a
// misbehaving worker therefore never makes the application buffer more than that. The reader
// reads through a buffer of 8,192 bytes (each read asks for at most that much; a read that a
// signal interrupts is repeated); bytes after a line feed stay buffered for the next reply.
// Used by one thread only; it does not own the descriptor.
#pragma once

#include <array>
#include <cstddef>

#include "ultra_speech/response.hpp"

namespace corvane::ultra_speech {

inline constexpr std::size_t kReplyLineLimit = 1'048'576;
inline constexpr std::size_t kReplyBufferBytes = 8'192;

class ReplyReader {
 public:
  explicit ReplyReader(int fd) : fd_(fd) {}
  ReplyReader(const ReplyReader&) = delete;
  ReplyReader& operator=(const ReplyReader&) = delete;

  // The next reply, parsed. inference_failed on a read error, at end of output (before any byte
  // or within a line), for a line longer than the limit and for a line that does not parse.
  ReplyMessage read_response();

 private:
  int fd_;
  std::array<char, kReplyBufferBytes> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace corvane::ultra_speech
