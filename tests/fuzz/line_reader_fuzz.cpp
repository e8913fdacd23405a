// The bounded line reader against the plain definition of its frames: the input split at its
// line feeds, each piece a line, or one oversized frame when it is longer than the limit, the
// last piece only when it is not empty. The input reaches the reader in packets of a sequenced
// socket, so that every read ends where a packet ends: lines and over-long lines then span
// several reads, as long ones do in the worker. Byte 0 picks the limit (1 to 64), byte 1 the
// packet sizes.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "UltraProtocol/BoundedLineReader.hpp"
#include "fuzz_check.hpp"

namespace {

using Frame = corvane::worker::BoundedLineReader::Frame;

std::vector<Frame> expected_frames(std::string_view input, std::size_t limit) {
  std::vector<Frame> frames;
  std::size_t start = 0;
  while (start < input.size()) {
    const std::size_t feed = input.find('\n', start);
    const std::size_t end = feed == std::string_view::npos ? input.size() : feed;
    const std::string_view piece = input.substr(start, end - start);
    frames.push_back(piece.size() > limit ? Frame::oversized() : Frame::line(std::string(piece)));
    if (feed == std::string_view::npos) break;
    start = feed + 1;
  }
  return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > 16384) return 0;
  const std::size_t limit = (data[0] & 63) + 1;
  const std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);
  // At most 64 packets, so that all of them fit in the socket before the reader starts.
  const std::size_t packet = std::max<std::size_t>((data[1] & 15) + 1, input.size() / 64 + 1);

  int fds[2];
  FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) == 0);
  for (std::size_t at = 0; at < input.size(); at += packet) {
    const std::size_t n = std::min(packet, input.size() - at);
    FUZZ_CHECK(::send(fds[1], input.data() + at, n, MSG_DONTWAIT) == static_cast<ssize_t>(n));
  }
  ::shutdown(fds[1], SHUT_WR);

  corvane::worker::BoundedLineReader reader(fds[0], static_cast<std::int64_t>(limit));
  std::vector<Frame> frames;
  for (;;) {
    auto frame = reader.next();
    FUZZ_CHECK(frame.has_value());
    if (!*frame) break;
    frames.push_back(std::move(**frame));
    FUZZ_CHECK(frames.size() <= input.size() + 1);
  }
  auto again = reader.next();
  FUZZ_CHECK(again.has_value() && !*again);
  ::close(fds[0]);
  ::close(fds[1]);
  FUZZ_CHECK(frames == expected_frames(input, limit));
  return 0;
}
