/*
 * Marks descriptors close-on-exec and then replaces the process image with execv. Marking tries a
 * single close_range call first and walks /proc/self/fd when that call fails for whatever reason.
 */
#include "platform/linux/program_restart.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace corvane::platform {
namespace {

bool set_close_on_exec(int fd) {
  int flags = ::fcntl(fd, F_GETFD);
  return flags >= 0 && ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == 0;
}

// Without close_range (kernels before 5.11): every descriptor listed in /proc/self/fd.
bool mark_listed_descriptors(int first) {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return false;
  bool all = true;
  int own = ::dirfd(dir);
  while (dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    long fd = std::strtol(entry->d_name, &end, 10);
    // Skips "." and "..", which are no numbers, descriptors below `first`, and the one this
    // listing itself uses, which closedir ends.
    if (end == entry->d_name || *end != '\0' || fd < first || fd == own) continue;
    // EBADF means the descriptor was closed after it was listed, so nothing is left to mark.
    if (!set_close_on_exec(static_cast<int>(fd)) && errno != EBADF) all = false;
  }
  ::closedir(dir);
  return all;
}

}  // namespace

bool mark_descriptors_close_on_exec(int first) {
  if (::syscall(SYS_close_range, static_cast<unsigned>(first), ~0U, CLOSE_RANGE_CLOEXEC) == 0) {
    return true;
  }
  return mark_listed_descriptors(first);
}

void exec_program(const std::filesystem::path& program, const std::vector<std::string>& args) {
  mark_descriptors_close_on_exec(STDERR_FILENO + 1);
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  // The pointers borrow the strings of `args`; execv does not modify them despite its char* type.
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
}

}  // namespace corvane::platform
