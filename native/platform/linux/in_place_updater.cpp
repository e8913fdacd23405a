/*
 * Looks up an offered update and replaces the program's directory with it. A check fetches the
 * manifest over HTTPS and turns it into an offer. An install then takes that offer through
 * signature, version and platform checks, a size-limited download, a second signature check over
 * the file, unpacking and a processor check, and ends with the swap. Each stage returns early with
 * an UpdaterError, and the swap comes last, so an earlier failure leaves the installed files
 * untouched. WorkDir owns the temporary files, and its lock tells the leftover cleanup which
 * directories are still in use.
 */
#include "platform/linux/in_place_updater.hpp"

#include <elf.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/base64.hpp"
#include "base/unique_fd.hpp"
#include "platform/linux/curl_https_client.hpp"
#include "platform/linux/minisign.hpp"
#include "platform/linux/package_archive.hpp"
#include "platform/linux/program_paths.hpp"
#include "platform/linux/update_manifest.hpp"

namespace corvane::platform {
namespace {

// Bounds the manifest text held in memory to 1 MiB (1 << 20 = 1048576 bytes); the error text in
// check names the same figure, so change both together.
constexpr std::size_t kManifestLimit = 1 << 20;
constexpr std::size_t kChunkBytes = 1 << 16;

UpdaterError failure(std::string message) { return UpdaterError{std::move(message)}; }

// Shared by WorkDir::make and the leftover cleanup, which must agree on it, or killed installs'
// directories would never be recognised. A root /opt/app gives ".app.update-".
std::string work_dir_prefix(const std::filesystem::path& root) {
  return "." + root.filename().string() + ".update-";
}

// The directory at `path` opened and locked for this install alone, or nothing when it is not a
// directory or another install holds it.
UniqueFd lock_directory(const std::filesystem::path& path) {
  // The lock belongs to this open descriptor, so a second open of the directory conflicts with it
  // even within one process. O_CLOEXEC keeps the descriptor out of programs started later, which
  // could otherwise hold the lock on. LOCK_NB turns a busy lock into an immediate empty result
  // instead of a wait.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return UniqueFd();
  return fd;
}

// The private work directory beside the root, locked while it is in use and removed with
// everything in it at the end.
class WorkDir {
 public:
  static expected<WorkDir, UpdaterError> make(const std::filesystem::path& root) {
    // The directory is placed beside the root because the later swap renames the unpacked tree,
    // and a rename cannot cross file systems. mkdtemp overwrites the six X characters in this
    // string, so afterwards the pattern is the real path.
    std::string pattern = (root.parent_path() / (work_dir_prefix(root) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      return unexpected(failure("cannot make a work directory beside " + root.string() + ": " +
                                std::strerror(errno)));
    }
    // The directory exists briefly before it is locked, so another updater's cleanup may lock or
    // remove it first. That ends in the error below, and dir's destructor removes whatever is
    // left.
    WorkDir dir(pattern, lock_directory(pattern));
    if (!dir.lock_) return unexpected(failure("cannot lock the work directory " + pattern));
    return dir;
  }
  // The source's path is emptied explicitly, since a moved-from path has no guaranteed value and
  // the destructor takes an empty path to mean there is nothing to remove. Without this, returning
  // a WorkDir from make could delete the directory it hands over.
  WorkDir(WorkDir&& other) noexcept
      : path_(std::exchange(other.path_, {})), lock_(std::move(other.lock_)) {}
  WorkDir(const WorkDir&) = delete;
  // The members are destroyed after this body, so the lock is still held while the files are
  // deleted and no cleanup can step in. An error is ignored; what remains is left for a later
  // cleanup.
  ~WorkDir() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  WorkDir(std::filesystem::path path, UniqueFd lock)
      : path_(std::move(path)), lock_(std::move(lock)) {}
  std::filesystem::path path_;
  // Closing the descriptor releases the lock. The kernel also closes it when the process is
  // killed, which is how an abandoned directory becomes lockable for the cleanup.
  UniqueFd lock_;
};

// Removes the work directories of installs that were killed: named as WorkDir names them (six
// characters after the prefix, as mkdtemp makes them), real directories owned by this user, and
// not locked by an install that still runs. What cannot be removed now is tried again next time.
void remove_leftover_work_dirs(const std::filesystem::path& root) {
  const std::string prefix = work_dir_prefix(root);
  std::error_code ec;
  std::filesystem::directory_iterator entries(root.parent_path(), ec);
  if (ec) return;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    // The exact length and the alphanumeric tail keep similarly named entries from being deleted.
    // For a root named "app" the prefix has 12 characters, so a match has 18: ".app.update-a1B2c3"
    // passes, ".app.update-backup2" does not.
    if (name.size() != prefix.size() + 6 || !name.starts_with(prefix) ||
        !std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](unsigned char c) { return std::isalnum(c); })) {
      continue;
    }
    // lstat looks at the entry itself, so a symbolic link with a matching name is skipped and its
    // target is left alone.
    struct stat info {};
    if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid()) {
      continue;
    }
    // The lock stays held until remove_all returns, because held lives as long as the if
    // statement. An empty result means the directory is in use or could not be opened, and it is
    // left as it is.
    if (UniqueFd held = lock_directory(entry.path())) std::filesystem::remove_all(entry.path(), ec);
  }
}

// Decodes into a buffer as long as the base64 text, which is enough because four characters yield
// at most three bytes: 8 characters give up to 6. The buffer is then cut to the decoded size
// before it is parsed as a key file.
expected<MinisignPublicKey, UpdaterError> built_in_key(const std::string& pubkey) {
  std::string file(pubkey.size(), '\0');
  auto size = base64::decode(pubkey, file.data());
  if (!size) return unexpected(failure("the built-in update key is not base64"));
  file.resize(*size);
  auto key = parse_minisign_public_key(file);
  if (!key) return unexpected(failure("the built-in update key: " + key.error()));
  return *key;
}

// Repeats until all bytes are written, since write may accept fewer than asked: if 40000 of 65536
// are taken, the next round passes the remaining 25536. An interrupted call is retried; any other
// error ends with false and leaves errno for the caller's message.
bool write_all(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Stops as soon as the package passes `limit` bytes, before they are written or reported.
expected<void, UpdaterError> download(const UpdateOffer& offer, const std::filesystem::path& to,
                                      const DownloadProgress& progress,
                                      const std::atomic<bool>& cancel, HttpsClient& client,
                                      const HttpsOptions& https, std::uint64_t limit) {
  const auto too_large = [&] {
    return unexpected(failure("the package is larger than " + std::to_string(limit) + " bytes"));
  };
  auto response = client.get(offer.package_url, 0, cancel, https);
  if (!response) return unexpected(failure("the package cannot be downloaded"));
  if (response->status != 200) {
    return unexpected(failure("the update server answered " + std::to_string(response->status) +
                              " for the package"));
  }
  // A declared length over the limit is refused before the file is created. The length is
  // optional, so the loop below still counts the bytes that really arrive.
  if (response->content_length && *response->content_length > limit) return too_large();
  // O_EXCL makes the open fail if the name already exists, so the bytes go into a new file,
  // readable and writable by its owner alone.
  UniqueFd fd(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd)
    return unexpected(
        failure("cannot create the package file: " + std::string(std::strerror(errno))));
  if (progress.started) progress.started(response->content_length);
  std::uint64_t received = 0;
  std::string buffer(kChunkBytes, '\0');
  for (;;) {
    auto n = response->body->read(buffer.data(), buffer.size());
    if (!n) return unexpected(failure("the package download broke off"));
    if (*n == 0) break;
    // Comparing with the remaining allowance avoids an overflowing sum. received never exceeds
    // limit, so the subtraction cannot wrap: with a limit of 100 and 90 received, a chunk of 20 is
    // refused because 20 > 10.
    if (*n > limit - received) return too_large();
    if (!write_all(fd.get(), buffer.data(), *n)) {
      return unexpected(
          failure("cannot write the package file: " + std::string(std::strerror(errno))));
    }
    received += *n;
    if (progress.chunk) progress.chunk(*n);
  }
  // A stream can end without a read error and still be short, so the total must equal both the
  // declared length and the offer's size, where they are given. finished is reported only after
  // this holds.
  if ((response->content_length && *response->content_length != received) ||
      (offer.size && *offer.size != received)) {
    return unexpected(failure("the package download ended early"));
  }
  if (progress.finished) progress.finished();
  return {};
}

// Why the package whose signature has `trusted_comment` is not to be installed as `offered` on
// `platform_key` over `running`, or nothing when it is.
std::optional<std::string> refuse_unoffered_package(std::string_view trusted_comment,
                                                    const std::string& offered,
                                                    const std::string& running,
                                                    const std::string& platform_key) {
  auto version = signed_package_version(trusted_comment);
  if (!version) return "its signature names no version";
  if (*version != offered) {
    return "its signature is for version " + *version + ", not the offered " + offered;
  }
  auto platform = signed_package_platform(trusted_comment);
  if (!platform) return "its signature names no platform";
  if (*platform != platform_key) {
    return "its signature is for the platform " + *platform + ", not " + platform_key;
  }
  auto current = parse_semantic_version(running);
  if (!current) return "the running version is not a semantic version";
  const SemanticVersion signed_version = *parse_semantic_version(*version);
  // Testing for "not newer" first lets the next test mean one thing. With 1.4.0 running, 1.3.0 or
  // 1.4.0 stops here, while 1.5.0-beta is newer and is refused below as a pre-release.
  if (compare_versions(signed_version, *current) <= 0) {
    return "its version " + *version + " is not newer than the running " + running;
  }
  if (!is_update_of(signed_version, *current)) {
    return "its version " + *version + " is a pre-release and the running " + running + " is not";
  }
  return std::nullopt;
}

// The fields of an ELF header that say which processors run it: its class (32 or 64 bits), its
// byte order and its machine.
struct ElfMachine {
  unsigned char elf_class = 0;
  unsigned char byte_order = 0;
  std::uint16_t machine = 0;
  bool operator==(const ElfMachine&) const = default;
};

std::optional<ElfMachine> read_elf_machine(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  // The first 20 bytes suffice: 16 identification bytes, a two-byte file type, then the two-byte
  // machine number at offsets 18 and 19. A shorter file gives no result.
  unsigned char header[20];
  std::size_t have = 0;
  while (have < sizeof header) {
    ssize_t n = ::read(fd.get(), header + have, sizeof header - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    have += static_cast<std::size_t>(n);
  }
  if (std::memcmp(header, ELFMAG, SELFMAG) != 0) return std::nullopt;
  ElfMachine machine{header[EI_CLASS], header[EI_DATA], 0};
  // The machine number is stored in the file's own byte order, so it is assembled by hand and does
  // not depend on the host's. Bytes 3E 00 in a little-endian file and 00 3E in a big-endian one
  // both give 62.
  if (machine.byte_order == ELFDATA2LSB) {
    machine.machine = static_cast<std::uint16_t>(header[18] | (header[19] << 8));
  } else if (machine.byte_order == ELFDATA2MSB) {
    machine.machine = static_cast<std::uint16_t>((header[18] << 8) | header[19]);
  } else {
    return std::nullopt;
  }
  return machine;
}

// Why the package's program cannot run where `running` runs, or nothing when it can: a package
// of another processor would leave a program that the system refuses to start.
std::optional<std::string> refuse_foreign_program(const std::filesystem::path& program,
                                                  const std::filesystem::path& running) {
  auto here = read_elf_machine(running);
  if (!here) return "the running program's processor cannot be read from " + running.string();
  auto theirs = read_elf_machine(program);
  if (!theirs) return "its program " + program.filename().string() + " is not an ELF program";
  if (*theirs != *here) {
    return "its program is built for ELF machine " + std::to_string(theirs->machine) +
           ", not this system's " + std::to_string(here->machine);
  }
  return std::nullopt;
}

// The directory whose work directories a killed install may have left: the program's root, as
// an install would find it, without asking the package manager (a root it lists never gets any).
std::optional<std::filesystem::path> program_root(const std::filesystem::path& executable) {
  std::error_code ec;
  std::filesystem::path program = std::filesystem::canonical(executable, ec);
  if (ec || program.parent_path().filename() != "bin") return std::nullopt;
  return program.parent_path().parent_path();
}

bool is_executable_file(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR);
}

}  // namespace

InPlaceUpdater::InPlaceUpdater(InPlaceUpdaterOptions options)
    : options_([&] {
        if (options.platform_key.empty()) options.platform_key = this_platform_key();
        if (options.executable.empty()) options.executable = executable_path();
        if (!options.https_client) options.https_client = std::make_shared<CurlHttpsClient>();
        return std::move(options);
      }()) {
  // A download killed late leaves up to a package's size beside the program: gone at the next
  // start, not only at the next install.
  if (auto root = program_root(options_.executable)) remove_leftover_work_dirs(*root);
}

expected<std::optional<UpdateOffer>, UpdaterError> InPlaceUpdater::check(
    std::chrono::milliseconds timeout, const std::atomic<bool>& cancel) {
  // An installation that cannot be replaced in place gets an empty offer rather than an error, and
  // no request is sent.
  if (!find_install_root(options_.executable, options_.package_lists)) {
    return std::optional<UpdateOffer>{};
  }
  auto current = parse_semantic_version(options_.current_version);
  if (!current) return unexpected(failure("the running version is not a semantic version"));
  // Works on a copy, so the download's settings stay as configured. The connect and read limits
  // are lowered to the caller's timeout where they exceed it: with a timeout of 5 s, a 10 s
  // connect limit becomes 5 s and a 3 s one stays.
  HttpsOptions https = options_.https;
  https.overall_timeout = timeout;
  https.connect_timeout = std::min(https.connect_timeout, timeout);
  https.read_timeout = std::min(https.read_timeout, timeout);
  auto response = options_.https_client->get(options_.endpoint, 0, cancel, https);
  if (!response) return unexpected(failure("the update server cannot be reached"));
  if (response->status != 200) {
    return unexpected(failure("the update server answered " + std::to_string(response->status)));
  }
  std::string text;
  char buffer[kChunkBytes];
  for (;;) {
    auto n = response->body->read(buffer, sizeof buffer);
    if (!n) return unexpected(failure("the update manifest's download broke off"));
    if (*n == 0) break;
    if (text.size() + *n > kManifestLimit) {
      return unexpected(failure("the update manifest is larger than 1 MiB"));
    }
    text.append(buffer, *n);
  }
  auto offer = read_update_manifest(text, options_.platform_key);
  if (!offer) return unexpected(failure(offer.error()));
  // Strictly newer only: the same or an older version is never offered, nor a pre-release to a
  // release.
  if (!is_update_of(*parse_semantic_version(offer->version), *current)) {
    return std::optional<UpdateOffer>{};
  }
  return std::optional<UpdateOffer>(std::move(*offer));
}

expected<void, UpdaterError> InPlaceUpdater::download_and_install(const UpdateOffer& offer,
                                                                  const DownloadProgress& progress,
                                                                  const std::atomic<bool>& cancel) {
  // try_lock makes a second caller fail at once instead of waiting. MutexLock then adopts the
  // mutex already held and releases it on every return path.
  if (!installing_.try_lock()) return unexpected(failure("an update is already being installed"));
  MutexLock lock(installing_, std::adopt_lock);
  auto root = find_install_root(options_.executable, options_.package_lists);
  if (!root) return unexpected(failure("this installation cannot be updated in place"));
  return install_locked(*root, offer, progress, cancel);
}

expected<void, UpdaterError> InPlaceUpdater::install_locked(const std::filesystem::path& root,
                                                            const UpdateOffer& offer,
                                                            const DownloadProgress& progress,
                                                            const std::atomic<bool>& cancel) {
  auto key = built_in_key(options_.pubkey);
  if (!key) return unexpected(key.error());
  auto signature = parse_minisign_signature(offer.signature);
  if (!signature) return unexpected(failure("the package's signature: " + signature.error()));
  // The trusted comment is verified before its version and platform are read, so those checks rest
  // on signed text. Both come before the download, which spares fetching a package that would be
  // refused anyway.
  if (auto signed_by_us = verify_minisign_comment(*key, *signature); !signed_by_us) {
    return unexpected(failure("the package is refused: " + signed_by_us.error()));
  }
  if (auto refused = refuse_unoffered_package(signature->trusted_comment, offer.version,
                                              options_.current_version, options_.platform_key)) {
    return unexpected(failure("the package is refused: " + *refused));
  }
  remove_leftover_work_dirs(root);
  // Holds the lock and the files until this function returns. After a successful swap the tree has
  // been renamed away, so the new and the old files are outside what the destructor deletes.
  auto work = WorkDir::make(root);
  if (!work) return unexpected(work.error());
  const std::filesystem::path package = work->path() / "package";
  const std::filesystem::path tree = work->path() / "tree";
  // The smaller of the offered size and the ceiling applies: with a ceiling of 256 MiB, an offer
  // of 10 MiB is limited to 10 MiB, one of 300 MiB to 256 MiB, and one without a size to 256 MiB.
  const std::uint64_t limit =
      std::min(offer.size.value_or(options_.max_package_bytes), options_.max_package_bytes);
  if (auto got =
          download(offer, package, progress, cancel, *options_.https_client, options_.https, limit);
      !got) {
    return got;
  }
  // Nothing of a package is unpacked before its signature verified.
  if (auto verified = verify_minisign_file(package, *key, *signature); !verified) {
    return unexpected(failure("the package is refused: " + verified.error()));
  }
  if (auto unpacked = unpack_package(package, tree); !unpacked) {
    return unexpected(failure(unpacked.error()));
  }
  // Checked before the swap, so a package lacking a program of the expected name cannot replace a
  // working one. A symbolic link does not count, as the test uses lstat and wants a regular file
  // its owner may execute.
  if (!is_executable_file(tree / "bin" / options_.executable.filename())) {
    return unexpected(
        failure("the package holds no program bin/" + options_.executable.filename().string()));
  }
  if (auto foreign =
          refuse_foreign_program(tree / "bin" / options_.executable.filename(), options_.running)) {
    return unexpected(failure("the package is refused: " + *foreign));
  }
  const std::filesystem::path previous =
      root.parent_path() / (root.filename().string() + ".previous");
  if (auto swapped = swap_into_place(root, tree, previous, options_.swap); !swapped) {
    return unexpected(failure(swapped.error()));
  }
  return {};
}

}  // namespace corvane::platform
