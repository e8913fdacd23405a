/*
 * Decides whether a program's directory may be replaced and carries out the replacement.
 * find_install_root derives the root from the resolved executable path and gives nothing as soon
 * as one condition fails. swap_into_place then works through the two operations in SwapSteps,
 * which return 0 or an errno value, and exchanges the directories back if the old files cannot be
 * moved to their kept name.
 */
#include "platform/linux/install_root.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "base/unique_fd.hpp"

namespace corvane::platform {
namespace {

// Compares whole lines with the path, so the caller must pass the resolved one. A lists directory
// that is missing or cannot be opened sets ec, the loop does not run, and the program counts as
// not listed.
bool listed_by_package_manager(const std::filesystem::path& executable,
                               const std::filesystem::path& lists) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(lists, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".list") continue;
    std::ifstream in(it->path());
    for (std::string line; std::getline(in, line);) {
      if (line == executable.native()) return true;
    }
  }
  return false;
}

bool is_real_directory(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string errno_text(int error) { return std::strerror(error); }

void flush_directory(const std::filesystem::path& dir) {
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

}  // namespace

std::optional<std::filesystem::path> find_install_root(const std::filesystem::path& executable,
                                                       const std::filesystem::path& package_lists) {
  std::error_code ec;
  std::filesystem::path program = std::filesystem::canonical(executable, ec);
  if (ec || program.parent_path().filename() != "bin") return std::nullopt;
  std::filesystem::path root = program.parent_path().parent_path();
  // A program at /bin/app would have "/" as its root, which is refused outright. One at
  // /usr/bin/app gives /usr and is refused unless /usr/resources is a real directory.
  if (root == root.root_path() || !is_real_directory(root / "resources")) return std::nullopt;
  struct stat info {};
  if (::stat(root.c_str(), &info) != 0 || info.st_uid != ::geteuid()) return std::nullopt;
  // The parent must be writable too, because the work directory is created there and renaming the
  // root changes the parent's entries.
  if (::access(root.c_str(), W_OK) != 0 || ::access(root.parent_path().c_str(), W_OK) != 0) {
    return std::nullopt;
  }
  if (listed_by_package_manager(program, package_lists)) return std::nullopt;
  return root;
}

SwapSteps system_swap_steps() {
  return {
      [](const std::filesystem::path& a, const std::filesystem::path& b) {
        return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0
                                                                                           : errno;
      },
      [](const std::filesystem::path& from, const std::filesystem::path& to) {
        return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
      },
  };
}

expected<void, std::string> swap_into_place(const std::filesystem::path& root,
                                            const std::filesystem::path& staged,
                                            const std::filesystem::path& previous,
                                            const SwapSteps& steps) {
  std::error_code ec;
  // Cleared first because a directory cannot be renamed onto one that still has files in it. A
  // missing previous is not an error, so a first update passes.
  std::filesystem::remove_all(previous, ec);
  if (ec) return unexpected("cannot remove the older copy " + previous.string());
  // Both paths must exist for an exchange, and the root's name refers to a complete directory
  // before and after it. Failing here leaves the old files in place, although the older kept copy
  // is already gone.
  if (int error = steps.exchange(staged, root)) {
    return unexpected("cannot put the new files in place: " + errno_text(error));
  }
  // `staged` holds the old files now.
  if (int error = steps.rename(staged, previous)) {
    std::string why = "cannot keep the old files: " + errno_text(error);
    if (int undo = steps.exchange(staged, root)) {
      return unexpected(why + "; undoing the swap failed too: " + errno_text(undo));
    }
    flush_directory(root.parent_path());
    return unexpected(why + "; the old files are back in place");
  }
  // Syncs the parent directory so that the renamed entries reach the disk. This is best effort:
  // flush_directory reports no failure, and the swap still counts as done.
  flush_directory(root.parent_path());
  return {};
}

}  // namespace corvane::platform
