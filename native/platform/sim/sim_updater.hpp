// A scripted updater for tests and simulated runs: the check answers what the test set (no
// update until then), a download reports the chunks the test set and then succeeds or fails as
// told, and every installed offer is recorded. Thread-safe.
#pragma once

#include <optional>
#include <vector>

#include "base/mutex.hpp"
#include "platform/updater.hpp"

namespace corvane::platform {

class SimUpdater : public Updater {
 public:
  struct Download {
    std::optional<std::uint64_t> total_bytes;  // what `started` reports
    std::vector<std::uint64_t> chunks;
    std::optional<UpdaterError> failure;  // after the chunks, instead of finishing
  };

  expected<std::optional<UpdateOffer>, UpdaterError> check(
      std::chrono::milliseconds timeout, const std::atomic<bool>& cancel) override;
  expected<void, UpdaterError> download_and_install(const UpdateOffer& offer,
                                                    const DownloadProgress& progress,
                                                    const std::atomic<bool>& cancel) override;

  void set_check_answer(expected<std::optional<UpdateOffer>, UpdaterError> answer);
  void set_download(Download download);
  int checks() const;
  std::vector<UpdateOffer> installed() const;

 private:
  mutable Mutex mutex_;
  expected<std::optional<UpdateOffer>, UpdaterError> answer_ GUARDED_BY(mutex_){
      std::optional<UpdateOffer>{}};
  Download download_ GUARDED_BY(mutex_);
  int checks_ GUARDED_BY(mutex_) = 0;
  std::vector<UpdateOffer> installed_ GUARDED_BY(mutex_);
};

}  // namespace corvane::platform
