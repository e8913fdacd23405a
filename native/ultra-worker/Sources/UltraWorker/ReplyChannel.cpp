#include "UltraWorker/ReplyChannel.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace corvane::worker {

expected<ReplyChannel, int> ReplyChannel::take_standard_output() {
  const int replies = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  if (replies < 0) return unexpected(errno);
  ReplyChannel channel{UniqueFd(replies)};
  int result;
  do {
    result = ::dup2(STDERR_FILENO, STDOUT_FILENO);
  } while (result < 0 && errno == EINTR);
  if (result < 0) return unexpected(errno);
  return channel;
}

expected<void, std::string> ReplyChannel::send(const WorkerResponse& response) {
  auto text = response.measuringPeakRSS(peak_rss_bytes()).encoded();
  if (!text) return unexpected(std::move(text.error()));
  std::string& line = *text;
  line.push_back('\n');
  std::size_t written = 0;
  while (written < line.size()) {
    const ssize_t n = ::write(descriptor_.get(), line.data() + written, line.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected(std::string("writing a reply failed: ") + std::strerror(errno));
    }
    written += static_cast<std::size_t>(n);
  }
  return {};
}

std::int64_t peak_rss_bytes() {
  rusage usage{};
  if (::getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  // Linux reports ru_maxrss in KiB.
  return static_cast<std::int64_t>(usage.ru_maxrss) * 1024;
}

}  // namespace corvane::worker
