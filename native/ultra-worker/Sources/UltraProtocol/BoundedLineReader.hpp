// Cuts an input descriptor into lines ended by a line feed, holding at most `maximumBytes` plus
// one read block in memory however long a line is.
//
// A line longer than `maximumBytes` (line feed not counted) is not returned: its bytes are
// dropped as they arrive and it is reported once as `oversized`, so that the caller can answer it
// and carry on with the lines after it. The last line may end at end of input without a line
// feed. A carriage return before the line feed stays in the line.
//
// One thread uses a reader; it has no locking. Not copyable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/expected.hpp"

namespace corvane::worker {

class BoundedLineReader {
 public:
  static constexpr std::size_t blockBytes = 65'536;

  struct Frame {
    enum class Kind { line, oversized };
    Kind kind = Kind::line;
    std::string bytes;  // the line without its line feed; empty for `oversized`

    static Frame line(std::string bytes) { return Frame{Kind::line, std::move(bytes)}; }
    static Frame oversized() { return Frame{Kind::oversized, {}}; }
    friend bool operator==(const Frame&, const Frame&) = default;
  };

  // Reads from `handle`, which stays open and owned by the caller.
  BoundedLineReader(int handle, std::int64_t maximumBytes);
  BoundedLineReader(const BoundedLineReader&) = delete;
  BoundedLineReader& operator=(const BoundedLineReader&) = delete;

  // The next frame, or nothing at end of input (and on every call after it). Fails with the
  // operating system's error number when a read fails for another reason than an interruption
  // by a signal, which is retried; the bytes already read are kept.
  expected<std::optional<Frame>, int> next();

 private:
  std::string take_line(std::size_t length);
  void append(const char* bytes, std::size_t count);

  int handle;
  std::int64_t maximumBytes;
  // Bytes read but not yet returned are buffer[consumed, size()): lines taken from the front of
  // the buffer just move `consumed`, and the front is dropped before the next read.
  std::string buffer;
  std::size_t consumed = 0;
  // How many bytes from `consumed` on are known to hold no line feed.
  std::size_t scannedBytes = 0;
  bool eof = false;
  bool draining = false;
  std::unique_ptr<char[]> block;
};

}  // namespace corvane::worker
