// The application's updater: whether the maker offers a newer version of the program, and the
// download, verification and installation of its package in place of the running program's
// files. Restarting into the new version is the shell's (its process restart).
//
// An installation that cannot be replaced in place (installed by the system's package manager,
// or in a directory the user cannot write) is offered no update. A package is installed only
// when its signature verifies against the built-in key; what is installed replaces the
// program's directory in one step, and any failure leaves the program's files as they were.
//
// Threads: every method blocks on the network or the disk and may be called from any thread but
// the shell's main thread; calls may overlap (the installation of two packages at once is
// refused). Not copyable.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/expected.hpp"

namespace corvane::platform {

// The release on offer, as the update server describes it.
struct UpdateOffer {
  std::string version;  // a semantic version strictly newer than the running one
  std::string notes;
  std::string pub_date;
  std::string package_url;            // HTTPS
  std::string signature;              // the minisign signature file's text
  std::optional<std::uint64_t> size;  // the package's length in bytes, when the server names it
  bool operator==(const UpdateOffer&) const = default;
};

// What a download reports, on the downloading thread: `started` once with the package's length
// when the server declares it, `chunk` after every piece received with its size, `finished` once
// the whole package is in (before it is verified and installed).
struct DownloadProgress {
  std::function<void(std::optional<std::uint64_t> total_bytes)> started;
  std::function<void(std::uint64_t chunk_bytes)> chunk;
  std::function<void()> finished;
};

struct UpdaterError {
  std::string message;  // one sentence saying what went wrong
};

class Updater {
 public:
  Updater() = default;
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;
  virtual ~Updater();

  // Asks the update server for its current release, within `timeout` for the whole exchange.
  // Nothing when its version is not newer than the running one or when this installation cannot
  // be updated in place (then the server is not asked). Fails when the server cannot be reached
  // in time, answers an error, or its answer is malformed; a set `cancel` fails it promptly.
  virtual expected<std::optional<UpdateOffer>, UpdaterError> check(
      std::chrono::milliseconds timeout, const std::atomic<bool>& cancel) = 0;

  // Downloads the offer's package with `progress`, verifies its signature, unpacks it beside the
  // program's directory and puts it in that directory's place, keeping the old files for a
  // rollback. On failure (also a cancel) the program's files are unchanged and nothing of the
  // download is left behind.
  virtual expected<void, UpdaterError> download_and_install(const UpdateOffer& offer,
                                                            const DownloadProgress& progress,
                                                            const std::atomic<bool>& cancel) = 0;
};

}  // namespace corvane::platform
