#include "ultra_speech/reply_reader.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace corvane::ultra_speech {

ReplyMessage ReplyReader::read_response() {
  const auto failed = unexpected(ErrorCode::inference_failed);
  // One byte more than the limit is taken, so a line that does not end within the limit is
  // told apart from one that ends exactly at it.
  constexpr std::size_t kTake = kReplyLineLimit + 1;
  std::string line;
  for (;;) {
    if (begin_ == end_) {
      ssize_t n;
      do {
        n = ::read(fd_, buffer_.data(), buffer_.size());
      } while (n < 0 && errno == EINTR);
      if (n <= 0) return failed;
      begin_ = 0;
      end_ = static_cast<std::size_t>(n);
    }
    const char* first = buffer_.data() + begin_;
    const char* last = buffer_.data() + end_;
    const char* feed = std::find(first, last, '\n');
    const bool found = feed != last;
    std::size_t count = static_cast<std::size_t>((found ? feed + 1 : last) - first);
    count = std::min(count, kTake - line.size());
    line.append(first, count);
    begin_ += count;
    if (!line.empty() && line.back() == '\n') break;
    if (line.size() == kTake) return failed;
  }
  if (line.size() > kReplyLineLimit) return failed;
  line.pop_back();
  return parse_response(line);
}

}  // namespace corvane::ultra_speech
