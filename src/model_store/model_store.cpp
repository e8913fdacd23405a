/*
 * Coordinates installation of the model directory among threads and tracks which directories are
 * in use. The first caller of ensure_installed marks a run as started, drops the lock while
 * run_installation works, then publishes the result to those waiting. The file identities kept
 * from a run are the proof of verification: later queries compare them with the directory on disk
 * instead of hashing again. Holding or releasing a directory triggers a cleanup of other digests'
 * directories, which goes ahead only while that proof still matches. Progress lives under its own
 * lock.
 */
#include "model_store/model_store.hpp"

#include <algorithm>

#include "model_store/builtin_manifest.hpp"
#include "model_store/verification.hpp"

namespace corvane::model_store {
namespace {

// Unreadable and invalid texts both end as no manifest; the store is still built, and has_source()
// then answers false.
std::optional<ModelManifest> valid_manifest(std::string_view text) {
  auto manifest = parse_manifest(text);
  if (!manifest || !validate_manifest(*manifest)) return std::nullopt;
  return manifest;
}

std::string text_or_builtin(std::string text) {
  return text.empty() ? std::string(builtin_manifest_text()) : std::move(text);
}

std::string without_trailing_slash(std::string address) {
  while (!address.empty() && address.back() == '/') address.pop_back();
  return address;
}

}  // namespace

// Members are initialized in the order the class declares them, so digest_ reads
// options.manifest_text before manifest_ moves it away. Swapping those two declarations would hash
// a moved-from string. Both treat an empty text as the built-in one, so the digest belongs to the
// text that is parsed.
ModelStore::ModelStore(std::filesystem::path models_root,
                       std::optional<std::filesystem::path> resource_model_dir,
                       ModelStoreOptions options)
    : models_root_(std::move(models_root)),
      resource_model_dir_(std::move(resource_model_dir)),
      digest_(model_store::manifest_digest(options.manifest_text.empty() ? builtin_manifest_text()
                                                                         : options.manifest_text)),
      manifest_(valid_manifest(text_or_builtin(std::move(options.manifest_text)))),
      download_server_(without_trailing_slash(std::move(options.download_server))),
      fetcher_(options.fetcher ? std::move(options.fetcher)
                               : std::make_shared<HttpsFetcher>(std::move(options.https_client),
                                                                std::move(options.https))) {
  progress_.total_bytes = manifest_ ? manifest_->size_bytes : 0;
}

std::string ModelStore::download_address(const ModelFile& file) const {
  return download_server_ + "/models/ultra/" + digest_ + "/" + file.file;
}

bool ModelStore::has_source() const { return manifest_ && !has_placeholder_digests(*manifest_); }

// The token speaks for the caller that started the run, the flag for anyone who called
// cancel_download. Tokens of waiting callers do not stop a run.
bool ModelStore::abandoned(const AbandonToken& token) const {
  return token.moved_on() || download_cancelled_.load(std::memory_order_acquire);
}

Result<std::filesystem::path> ModelStore::answer(const InstallState& state) {
  if (!state.last_result) return unexpected(ErrorCode::model_load);
  if (const auto* code = std::get_if<ErrorCode>(&*state.last_result)) return unexpected(*code);
  return std::get<std::filesystem::path>(*state.last_result);
}

Result<std::filesystem::path> ModelStore::ensure_installed(AbandonToken token) {
  MutexLock lock(install_mutex_);
  if (token.moved_on()) return unexpected(ErrorCode::model_download);
  if (install_.installing) {
    ++install_.waiters;
    // The wait ends only with the run, even if this caller's token moves on meanwhile; the token
    // is looked at again afterwards. The waiter count keeps a new run from replacing last_result
    // before this caller has read it.
    lock.wait(install_done_, [this]() REQUIRES(install_mutex_) { return !install_.installing; });
    --install_.waiters;
    if (token.moved_on()) return unexpected(ErrorCode::model_download);
    return answer(install_);
  }
  // Waiters of the previous run that have not woken yet share its result, not a new run.
  if (install_.waiters != 0) return answer(install_);

  download_cancelled_.store(false, std::memory_order_release);
  install_.installing = true;
  const std::optional<std::vector<FileIdentity>> taken = std::move(install_.verified_files);
  // A moved-from optional still counts as holding a value. The reset empties it, so
  // verified_locked() answers false throughout the run.
  install_.verified_files.reset();
  lock.unlock();

  // Starts as the old proof, so a run that ends without changing it does not lose the earlier
  // verification.
  std::optional<std::vector<FileIdentity>> keep = taken;
  auto result = run_installation(token, taken, keep);
  if (!result) {
    // Recorded while installing is still true, so no new run can have begun whose progress this
    // failure would overwrite. The install lock is not held here, as the progress lock is never
    // nested.
    set_download_snapshot(has_source() ? ModelDownloadPhase::failed : ModelDownloadPhase::missing,
                          std::nullopt, result.error());
  }

  lock.lock();
  install_.verified_files = std::move(keep);
  if (result) {
    install_.last_result = *result;
  } else {
    install_.last_result = result.error();
  }
  install_.installing = false;
  install_done_.notify_all();
  return result;
}

void ModelStore::hold_active_model_dir(const std::filesystem::path& path) {
  {
    MutexLock active(active_mutex_);
    active_model_dirs_.push_back(path);
  }
  remove_stale_after_active_change();
}

void ModelStore::release_active_model_dir(const std::filesystem::path& path) {
  {
    MutexLock active(active_mutex_);
    // Erases one element only: after two holds of the same path, one release leaves the other and
    // the directory stays protected.
    auto held = std::find(active_model_dirs_.begin(), active_model_dirs_.end(), path);
    if (held != active_model_dirs_.end()) active_model_dirs_.erase(held);
  }
  remove_stale_after_active_change();
}

// Paths compare by spelling, not by what they lead to, so a hold protects a directory only when
// written as models_root_ / name, the form the stale pass looks up.
bool ModelStore::is_active_locked(const std::filesystem::path& path) const {
  return std::find(active_model_dirs_.begin(), active_model_dirs_.end(), path) !=
         active_model_dirs_.end();
}

void ModelStore::remove_stale_after_active_change() {
  // The active directories' lock is released first: the stale pass below takes it again, after
  // the installation state, in the store's lock order.
  if (!install_mutex_.try_lock()) return;
  MutexLock install(install_mutex_, std::adopt_lock);
  // Other directories go only while the verified one is known to be intact; otherwise the pass is
  // skipped and left to a later change of holds.
  if (install_.installing || !manifest_ || !install_.verified_files) return;
  auto root = open_dir_path(models_root_);
  if (!root) return;
  auto dir = open_dir_nofollow(root->get(), digest_);
  if (!dir) return;
  auto identities = file_identities(dir->get(), *manifest_);
  if (!identities || *identities != *install_.verified_files) return;
  (void)remove_stale_model_dirs(root->get());
}

bool ModelStore::verified_locked() const {
  if (!manifest_ || !install_.verified_files) return false;
  const auto path = model_dir();
  auto dir = open_dir_path(path);
  if (!dir) return false;
  auto identities = file_identities(dir->get(), *manifest_);
  // The identities come from the opened descriptor, while callers use the path. This check ties
  // the two together in case the path was switched to another directory after the open.
  if (!identities || !same_directory(dir->get(), path)) return false;
  return *install_.verified_files == *identities;
}

bool ModelStore::is_installed() {
  // The one non-waiting check of the installation state (the engine does not take it again).
  if (!install_mutex_.try_lock()) return false;
  MutexLock install(install_mutex_, std::adopt_lock);
  return verified_locked();
}

std::optional<std::filesystem::path> ModelStore::verified_model_dir() {
  // An installation runs without this lock held, so this waits only for short sections.
  MutexLock install(install_mutex_);
  if (!verified_locked()) return std::nullopt;
  return model_dir();
}

void ModelStore::cancel_download() {
  // The flag is atomic, yet the lock is needed to order this against the start of a run, which
  // clears the flag: a cancel that comes after the start is not wiped out.
  MutexLock install(install_mutex_);
  download_cancelled_.store(true, std::memory_order_release);
}

ModelDownloadSnapshot ModelStore::download_snapshot() const {
  MutexLock lock(progress_mutex_);
  return progress_;
}

void ModelStore::set_download_snapshot(ModelDownloadPhase phase,
                                       std::optional<std::uint64_t> downloaded,
                                       std::optional<ErrorCode> error) {
  MutexLock lock(progress_mutex_);
  progress_.phase = phase;
  // Without a count the previous one stays, so a failure still shows how far the transfer got.
  if (downloaded) progress_.downloaded_bytes = *downloaded;
  progress_.error = error;
}

Result<void> ModelStore::remove_stale_model_dirs(int root) {
  // Held across both check and removal, so no worker can register a directory between being found
  // unheld and being deleted.
  MutexLock active(active_mutex_);
  auto names = list_dir(root);
  if (!names) return unexpected(names.error());
  for (const auto& name : *names) {
    if (name == digest_ || !is_digest_name(name)) continue;
    if (is_active_locked(models_root_ / name)) continue;
    // The first failed removal ends the pass; stale directories not yet reached stay for a later
    // one.
    if (auto removed = remove_tree(root, name); !removed) return removed;
  }
  return {};
}

}  // namespace corvane::model_store
