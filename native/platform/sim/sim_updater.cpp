/*
 * Plays back a scripted update. check returns the stored answer, and download_and_install walks
 * through the stored download, reporting to the caller's callbacks, and records the offer only at
 * the end.
 */
#include "platform/sim/sim_updater.hpp"

#include <utility>

namespace corvane::platform {

expected<std::optional<UpdateOffer>, UpdaterError> SimUpdater::check(
    std::chrono::milliseconds, const std::atomic<bool>& cancel) {
  MutexLock lock(mutex_);
  // Counted before the cancel flag is read, so a cancelled check is included in checks().
  ++checks_;
  if (cancel) return unexpected(UpdaterError{"cancelled"});
  return answer_;
}

expected<void, UpdaterError> SimUpdater::download_and_install(const UpdateOffer& offer,
                                                              const DownloadProgress& progress,
                                                              const std::atomic<bool>& cancel) {
  // Works on a copy so that the callbacks run without the lock and a set_download meanwhile
  // affects only later downloads.
  Download download;
  {
    MutexLock lock(mutex_);
    download = download_;
  }
  if (progress.started) progress.started(download.total_bytes);
  for (std::uint64_t chunk : download.chunks) {
    // Read before each chunk: with chunks 10 and 20 and a cancel set while 10 is reported, 20 is
    // never reported. A cancel set after the last chunk has no effect.
    if (cancel) return unexpected(UpdaterError{"cancelled"});
    if (progress.chunk) progress.chunk(chunk);
  }
  if (download.failure) return unexpected(*download.failure);
  if (progress.finished) progress.finished();
  MutexLock lock(mutex_);
  installed_.push_back(offer);
  return {};
}

void SimUpdater::set_check_answer(expected<std::optional<UpdateOffer>, UpdaterError> answer) {
  MutexLock lock(mutex_);
  answer_ = std::move(answer);
}

void SimUpdater::set_download(Download download) {
  MutexLock lock(mutex_);
  download_ = std::move(download);
}

int SimUpdater::checks() const {
  MutexLock lock(mutex_);
  return checks_;
}

std::vector<UpdateOffer> SimUpdater::installed() const {
  MutexLock lock(mutex_);
  return installed_;
}

}  // namespace corvane::platform
