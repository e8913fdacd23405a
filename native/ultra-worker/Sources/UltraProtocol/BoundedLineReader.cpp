#include "UltraProtocol/BoundedLineReader.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace corvane::worker {

BoundedLineReader::BoundedLineReader(int input, std::int64_t limitBytes)
    : handle(input), maximumBytes(limitBytes), block(new char[blockBytes]) {}

expected<std::optional<BoundedLineReader::Frame>, int> BoundedLineReader::next() {
  const auto limit = static_cast<std::size_t>(maximumBytes);
  for (;;) {
    const char* data = buffer.data() + consumed;
    const std::size_t pending = buffer.size() - consumed;
    const void* feed = std::memchr(data + scannedBytes, '\n', pending - scannedBytes);
    if (feed) {
      const auto length = static_cast<std::size_t>(static_cast<const char*>(feed) - data);
      std::string line = take_line(length);
      if (draining) {
        draining = false;
        return Frame::oversized();
      }
      if (length > limit) return Frame::oversized();
      return Frame::line(std::move(line));
    }
    scannedBytes = pending;
    if (pending > limit) {
      buffer.clear();
      consumed = 0;
      scannedBytes = 0;
      draining = true;
    }
    if (eof) {
      if (draining) {
        // What was read since the last cut is the same over-long line's end, not a line.
        buffer.clear();
        consumed = 0;
        scannedBytes = 0;
        draining = false;
        return Frame::oversized();
      }
      if (buffer.size() > consumed) {
        std::string line = take_line(buffer.size() - consumed);
        return Frame::line(std::move(line));
      }
      return std::optional<Frame>();
    }
    ssize_t n;
    do {
      n = ::read(handle, block.get(), blockBytes);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return unexpected(errno);
    if (n == 0) {
      eof = true;
    } else {
      append(block.get(), static_cast<std::size_t>(n));
    }
  }
}

// Removes `length` bytes and the line feed after them (if any) from the front and answers them.
// A line that fills most of the buffer takes the buffer's storage itself and leaves the few
// bytes after it (less than one block) in a new buffer, so that a maximal line is never held
// twice.
std::string BoundedLineReader::take_line(std::size_t length) {
  const std::size_t end = std::min(consumed + length + 1, buffer.size());
  const std::size_t rest = buffer.size() - end;
  std::string line;
  if (consumed == 0 && rest < length) {
    std::string remainder(buffer, end);
    line = std::move(buffer);
    line.resize(length);
    buffer = std::move(remainder);
  } else {
    line.assign(buffer, consumed, length);
    consumed = end;
    if (consumed == buffer.size()) {
      buffer.clear();
      consumed = 0;
    }
  }
  scannedBytes = 0;
  return line;
}

// Grows the buffer straight to its largest size once a line needs more than a few blocks:
// doubling would briefly hold an old and a new copy of a long line.
void BoundedLineReader::append(const char* bytes, std::size_t count) {
  if (consumed > 0) {
    buffer.erase(0, consumed);
    consumed = 0;
  }
  const std::size_t needed = buffer.size() + count;
  if (needed > buffer.capacity()) {
    const std::size_t small = 4 * blockBytes;
    const std::size_t largest = static_cast<std::size_t>(maximumBytes) + blockBytes;
    buffer.reserve(needed <= small ? small : std::max(needed, largest));
  }
  buffer.append(bytes, count);
}

}  // namespace corvane::worker
