// Where the running program's files are, whether they may be replaced in place, and the swap
// that replaces them.
//
// A program can be updated in place only from a self-contained directory of its own: the
// executable is "<root>/bin/<name>" beside "<root>/resources" (the build tree, or an unpacked
// release), the user owns the root and may write to it and to its parent, and the system's
// package manager does not list the executable. Safe from any thread; two swaps of one root at
// once are the caller's to prevent.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/expected.hpp"

namespace corvane::platform {

// Debian's lists of the files each installed package owns.
inline constexpr const char* kPackageListsDir = "/var/lib/dpkg/info";

// The root directory of the program whose executable is `executable`, or nothing when it cannot
// be updated in place (see above). `package_lists` is the directory of the package manager's
// "*.list" files.
std::optional<std::filesystem::path> find_install_root(
    const std::filesystem::path& executable,
    const std::filesystem::path& package_lists = kPackageListsDir);

// The two renames of a swap, so that a test can make either fail. Both answer 0 or an errno
// value.
struct SwapSteps {
  // Exchanges the two paths atomically (renameat2 with RENAME_EXCHANGE).
  std::function<int(const std::filesystem::path&, const std::filesystem::path&)> exchange;
  std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
};

SwapSteps system_swap_steps();

// Puts the directory `staged` (beside `root`, on the same file system) in the place of `root`
// in one step and keeps the old files as `previous` (an older `previous` is removed first).
// When keeping the old files fails after the exchange, the exchange is undone: `root` holds its
// old files again and `staged` the new ones. The error says what failed and, after an undo,
// that the old files are back.
expected<void, std::string> swap_into_place(const std::filesystem::path& root,
                                            const std::filesystem::path& staged,
                                            const std::filesystem::path& previous,
                                            const SwapSteps& steps = system_swap_steps());

}  // namespace corvane::platform
