// The updater of this system: the manifest and the package over HTTPS, the package's minisign
// signature checked against the built-in key before anything is unpacked, the package unpacked
// beside the program's directory and swapped into its place (install_root.hpp).
//
// A package is installed only when the version and the platform its signature names
// (update_manifest.hpp) are the offered version and this platform, the version is an update of
// the running one (newer; a pre-release only over a pre-release), and its program is an ELF
// program of the running one's processor: a genuine old package cannot be offered as a new
// release, nor another platform's package as this one's. The download stops as soon as it passes
// the manifest's "size" or the ceiling of the options.
//
// Work files live in a private directory ".<root name>.update-XXXXXX" beside the program's
// directory, locked (flock) while an install uses it and removed whatever the outcome; the old
// files stay as "<root name>.previous". The updater's construction (the program's start) and
// every install remove the work directories that installs killed earlier left behind: only
// directories of that name, owned by this user, that no install holds locked. Threads: as Updater.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "base/mutex.hpp"
#include "platform/https_client.hpp"
#include "platform/linux/install_root.hpp"
#include "platform/updater.hpp"

namespace corvane::platform {

struct InPlaceUpdaterOptions {
  std::string endpoint;              // the manifest's HTTPS address
  std::string pubkey;                // base64 of the minisign public-key file
  std::string current_version;       // the running program's semantic version
  std::string platform_key;          // empty: this_platform_key()
  std::filesystem::path executable;  // empty: the running executable
  // The program whose processor a package's program must be built for.
  std::filesystem::path running = "/proc/self/exe";
  std::filesystem::path package_lists = kPackageListsDir;
  HttpsOptions https;  // the package download's; a check uses its own time limit
  std::shared_ptr<HttpsClient> https_client;       // empty: a CurlHttpsClient of its own
  std::uint64_t max_package_bytes = 256ull << 20;  // also when the manifest names a larger size
  SwapSteps swap = system_swap_steps();
};

class InPlaceUpdater final : public Updater {
 public:
  explicit InPlaceUpdater(InPlaceUpdaterOptions options);

  expected<std::optional<UpdateOffer>, UpdaterError> check(
      std::chrono::milliseconds timeout, const std::atomic<bool>& cancel) override;
  expected<void, UpdaterError> download_and_install(const UpdateOffer& offer,
                                                    const DownloadProgress& progress,
                                                    const std::atomic<bool>& cancel) override;

 private:
  expected<void, UpdaterError> install_locked(const std::filesystem::path& root,
                                              const UpdateOffer& offer,
                                              const DownloadProgress& progress,
                                              const std::atomic<bool>& cancel)
      REQUIRES(installing_);

  const InPlaceUpdaterOptions options_;
  // Held for the whole of an installation, so that a second one is refused rather than run.
  Mutex installing_;
};

}  // namespace corvane::platform
