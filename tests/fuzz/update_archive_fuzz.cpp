// The update package unpacker on any bytes: whether it accepts or refuses them, nothing is
// written beside its destination, the destination holds only plain directories and regular
// files with one link and no set-id bit, and a refusal leaves no destination behind.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_check.hpp"
#include "platform/linux/package_archive.hpp"

namespace {

namespace fs = std::filesystem;

// A private directory for this run, in memory where the system offers it (the unpacker flushes
// every file), removed at exit. The path is never destroyed, so that it outlives the exit handler.
const fs::path& run_dir() {
  static const fs::path* const dir = [] {
    const fs::path shm = "/dev/shm";
    std::string pattern =
        ((fs::is_directory(shm) ? shm : fs::temp_directory_path()) / "update-archive-fuzz-XXXXXX")
            .string();
    FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
    return new fs::path(pattern);
  }();
  static const bool removed_at_exit = std::atexit([] {
                                        std::error_code ec;
                                        fs::remove_all(*dir, ec);
                                      }) == 0;
  FUZZ_CHECK(removed_at_exit);
  return *dir;
}

// The package and the destination lie two levels down, so that an entry climbing up to three
// levels still lands inside the run's directory, where it is seen.
void check_only_expected_entries(const fs::path& top, const fs::path& package,
                                 const fs::path& destination) {
  for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator();
       ++it) {
    const fs::path& path = it->path();
    if (path == destination) {
      it.disable_recursion_pending();
      continue;
    }
    FUZZ_CHECK(path == package || path == package.parent_path() ||
               path == package.parent_path().parent_path());
  }
}

void check_plain_tree(const fs::path& destination) {
  for (const auto& entry : fs::recursive_directory_iterator(destination)) {
    struct stat info {};
    FUZZ_CHECK(::lstat(entry.path().c_str(), &info) == 0);
    FUZZ_CHECK(S_ISDIR(info.st_mode) || S_ISREG(info.st_mode));
    FUZZ_CHECK((info.st_mode & (S_ISUID | S_ISGID)) == 0);
    if (S_ISREG(info.st_mode)) FUZZ_CHECK(info.st_nlink == 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path work = run_dir() / "a" / "b";
  const fs::path package = work / "package";
  const fs::path destination = work / "tree";
  fs::create_directories(work);
  {
    std::ofstream out(package, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    FUZZ_CHECK(out.good());
  }
  auto unpacked = corvane::platform::unpack_package(package, destination);
  struct stat info {};
  const bool destination_exists = ::lstat(destination.c_str(), &info) == 0;
  if (unpacked) {
    FUZZ_CHECK(destination_exists && S_ISDIR(info.st_mode));
    check_plain_tree(destination);
  } else {
    FUZZ_CHECK(!destination_exists);
    FUZZ_CHECK(!unpacked.error().empty());
  }
  check_only_expected_entries(run_dir(), package, destination);
  std::error_code ec;
  fs::remove_all(destination, ec);
  fs::remove_all(run_dir() / "a", ec);
  return 0;
}
