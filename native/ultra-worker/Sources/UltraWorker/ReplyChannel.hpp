// The worker's reply channel: a private duplicate of the standard output the process was started
// with. Standard output itself is pointed at standard error, so whatever a library prints there
// can never land between two reply lines. Used from the worker's one thread; movable, not copyable.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "UltraProtocol/Protocol.hpp"
#include "base/expected.hpp"
#include "base/unique_fd.hpp"

namespace corvane::worker {

class ReplyChannel {
 public:
  // Duplicates descriptor 1 for replies, then makes descriptor 1 a copy of descriptor 2. Fails
  // with the error number of the call that failed; nothing has been written then.
  static expected<ReplyChannel, int> take_standard_output();

  // Takes an open descriptor, which the channel closes when it is destroyed.
  explicit ReplyChannel(UniqueFd descriptor) : descriptor_(std::move(descriptor)) {}

  // Stamps the reply with the program's peak resident set size, encodes it and writes it with
  // its line feed in one write call (continued after a short write, repeated when interrupted).
  // Fails when encoding or writing fails; part of the line may have been written then.
  expected<void, std::string> send(const WorkerResponse& response);

 private:
  UniqueFd descriptor_;
};

// This program's own maximum resident set size since it was executed, in bytes; 0 when the
// system does not tell.
std::int64_t peak_rss_bytes();

}  // namespace corvane::worker
