#include "UltraWorker/ReplyChannel.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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
  // Not getrusage: the kernel carries the high-water mark of the address space that exec replaced
  // into ru_maxrss, so a worker started by a large parent would report the parent's peak. VmHWM
  // belongs to the address space this program got at exec.
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buffer[4096];
  std::size_t size = 0;
  while (size < sizeof buffer - 1) {
    const ssize_t n = ::read(fd, buffer + size, sizeof buffer - 1 - size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    size += static_cast<std::size_t>(n);
  }
  ::close(fd);
  buffer[size] = '\0';
  const char* field = std::strstr(buffer, "\nVmHWM:");
  if (!field) return 0;
  // The kernel writes the figure in KiB: "VmHWM:\t   12345 kB".
  char* end = nullptr;
  const long long kib = std::strtoll(field + 7, &end, 10);
  if (end == field + 7 || kib < 0) return 0;
  return static_cast<std::int64_t>(kib) * 1024;
}

}  // namespace corvane::worker
