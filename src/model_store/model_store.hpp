// The model store: keeps one verified copy of the speech model in the data directory.
//
// The store carries a manifest (the built-in one unless a caller hands in another text) and
// installs its files into `models_root`/<manifest digest>: an existing directory is accepted
// after a check (cheap when this process verified it before, a full SHA-256 pass otherwise);
// otherwise the files are collected in ".staging-"<digest>, from the verified copy among the
// application's resources or by resumable HTTPS download, verified and swapped into place with
// renames that survive a crash at any step. Concurrent installations share one run. The store
// never replaces or removes a directory that a running speech worker uses
// (`hold_active_model_dir`).
//
// One store is shared by the threads that prepare or use the speech engine; every method is safe
// to call from any thread. Lock order: the installation state before the active directory; the
// progress record's lock is never held with another. Not copyable.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/mutex.hpp"
#include "model_store/download_snapshot.hpp"
#include "model_store/fetcher.hpp"
#include "model_store/file_system.hpp"
#include "model_store/https_fetcher.hpp"
#include "model_store/manifest.hpp"

namespace corvane::model_store {

// The maker's model download server; the paths below it are "/models/ultra/<digest>/<file>".
inline constexpr std::string_view kDefaultDownloadServer = "https://downloads.zarqo.sh";

struct ModelStoreOptions {
  // The manifest text; the built-in one when empty.
  std::string manifest_text;
  // Base address ("https://host[:port]") of the download server.
  std::string download_server{kDefaultDownloadServer};
  // How files are fetched; when none, an HttpsFetcher over `https_client` with `https` (the
  // platform's client in a run; without one every download fails).
  std::shared_ptr<ModelFetcher> fetcher;
  std::shared_ptr<platform::HttpsClient> https_client;
  HttpsOptions https;
};

// Identifies the caller of an installation: the caller's generation counter and the value it
// read when it started. A run whose counter moved on is abandoned at its next check point.
struct AbandonToken {
  const std::atomic<std::uint64_t>* generation = nullptr;
  std::uint64_t value = 0;
  bool moved_on() const {
    return generation && generation->load(std::memory_order_acquire) != value;
  }
};

class ModelStore {
 public:
  ModelStore(std::filesystem::path models_root,
             std::optional<std::filesystem::path> resource_model_dir,
             ModelStoreOptions options = {});
  ModelStore(const ModelStore&) = delete;
  ModelStore& operator=(const ModelStore&) = delete;

  // Makes sure a complete, verified model directory exists and answers its path. Blocks for as
  // long as verification and download take; a caller that arrives during a run waits for it and
  // shares its result. Errors: model_download (abandoned, or a transfer failed), model_integrity
  // (also at once when the store has no source), model_load, disk_full.
  Result<std::filesystem::path> ensure_installed(AbandonToken token);

  // Records that a running speech worker uses `path`, the model directory it was started with.
  // Every worker holds its directory once, and several workers (the dictation engine and a
  // second engine instance) may hold the same one: it stays protected until every hold was
  // given back. Then removes stale model directories when no installation runs and the model
  // directory is still the one this process verified.
  void hold_active_model_dir(const std::filesystem::path& path);
  // Gives back one hold of `path` (its worker was killed and reaped; a path not held is
  // ignored), then removes stale model directories as above.
  void release_active_model_dir(const std::filesystem::path& path);

  // True only when this process verified the model directory and it is unchanged since. Never
  // waits: while an installation runs, or while another thread looks at the installation state,
  // false. Reads no file content.
  bool is_installed();
  // The model directory when this process verified it and it is unchanged since; none while an
  // installation runs. Waits only for another thread's short look at the installation state,
  // never for an installation. Reads no file content.
  std::optional<std::filesystem::path> verified_model_dir();

  // Stops a running installation at its next check point (within 250 ms while waiting for the
  // network). The next run clears the flag.
  void cancel_download();

  // A copy of the progress record.
  ModelDownloadSnapshot download_snapshot() const;
  // Writes the phase, the error (none unless given) and, when given, the downloaded bytes.
  void set_download_snapshot(ModelDownloadPhase phase, std::optional<std::uint64_t> downloaded,
                             std::optional<ErrorCode> error = std::nullopt);

  // Whether the model can be installed at all: false without a manifest or when its digests are
  // placeholders. Then an installation fails at once with model_integrity and fetches nothing,
  // and the progress record stays in phase missing with that error, which tells the front end
  // that this build carries no model and has nowhere to get one.
  bool has_source() const;

  const std::string& manifest_digest() const { return digest_; }
  const std::optional<ModelManifest>& manifest() const { return manifest_; }
  const std::filesystem::path& models_root() const { return models_root_; }
  std::filesystem::path model_dir() const { return models_root_ / digest_; }
  std::string download_address(const ModelFile& file) const;

 private:
  struct InstallState {
    bool installing = false;
    std::size_t waiters = 0;
    std::optional<std::vector<FileIdentity>> verified_files;
    std::optional<std::variant<std::filesystem::path, ErrorCode>> last_result;
  };
  // The installation itself (see install_run.cpp). `keep` receives what `verified_files`
  // becomes afterwards; it starts as `taken`.
  Result<std::filesystem::path> run_installation(
      const AbandonToken& token, const std::optional<std::vector<FileIdentity>>& taken,
      std::optional<std::vector<FileIdentity>>& keep);
  bool abandoned(const AbandonToken& token) const;
  // Removes model directories of other manifests, except active ones, holding the active
  // directories' lock for the whole pass.
  Result<void> remove_stale_model_dirs(int root) EXCLUDES(active_mutex_);
  // After a change of the active directories: the stale pass, when it is safe to run.
  void remove_stale_after_active_change();
  // Whether the model directory is the one this process verified.
  bool verified_locked() const REQUIRES(install_mutex_);
  // Whether a worker holds `path`.
  bool is_active_locked(const std::filesystem::path& path) const REQUIRES(active_mutex_);
  static Result<std::filesystem::path> answer(const InstallState& state);

  const std::filesystem::path models_root_;
  const std::optional<std::filesystem::path> resource_model_dir_;
  const std::string digest_;
  const std::optional<ModelManifest> manifest_;
  const std::string download_server_;
  const std::shared_ptr<ModelFetcher> fetcher_;
  std::atomic<bool> download_cancelled_{false};

  // Taken before active_mutex_ where both are held.
  Mutex install_mutex_;
  std::condition_variable install_done_;
  InstallState install_ GUARDED_BY(install_mutex_);

  Mutex active_mutex_;
  // One element per hold; a directory held twice appears twice.
  std::vector<std::filesystem::path> active_model_dirs_ GUARDED_BY(active_mutex_);

  mutable Mutex progress_mutex_;
  ModelDownloadSnapshot progress_ GUARDED_BY(progress_mutex_);
};

}  // namespace corvane::model_store
