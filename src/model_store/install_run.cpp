// The installation run of the model store: accept the model directory, or stage, verify and
// swap in a new one.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "model_store/model_store.hpp"
#include "model_store/transfer.hpp"
#include "model_store/verification.hpp"
#include "store/private_files.hpp"

namespace corvane::model_store {
namespace {

// Backup tools that honour cache directory tags skip "models": the files can be downloaded again.
constexpr std::string_view kCacheDirTagName = "CACHEDIR.TAG";
constexpr std::string_view kCacheDirTag =
    "Signature: 8a477f597d28d172789f06886806bc55\n"
    "# This file is a cache directory tag created by Corvane.\n"
    "# The speech model kept here can be downloaded again; backups may skip it.\n";

unexpected<ErrorCode> fail(ErrorCode code) { return unexpected(code); }

bool tag_present(int root) {
  auto fd = open_file(root, kCacheDirTagName, FileOpen::read);
  if (!fd) return false;
  std::string head(kCacheDirTag.size(), '\0');
  const ssize_t n = ::read(fd->get(), head.data(), head.size());
  return n == static_cast<ssize_t>(head.size()) && head == kCacheDirTag;
}

Result<void> exclude_from_backups(const std::filesystem::path& root_path, int root) {
  if (tag_present(root)) return {};
  auto fd = store::open_private_file(root_path / kCacheDirTagName);
  if (!fd || !store::write_all(fd->get(), kCacheDirTag) || !flush(fd->get())) {
    return fail(ErrorCode::model_load);
  }
  return {};
}

}  // namespace

Result<std::filesystem::path> ModelStore::run_installation(
    const AbandonToken& token, const std::optional<std::vector<FileIdentity>>& taken,
    std::optional<std::vector<FileIdentity>>& keep) {
  if (abandoned(token)) return fail(ErrorCode::model_download);
  // Nothing could ever verify against placeholder digests: fetching would only fail.
  if (!has_source()) return fail(ErrorCode::model_integrity);
  const ModelManifest& manifest = *manifest_;
  const std::filesystem::path model_path = model_dir();
  const std::string staging_name = ".staging-" + digest_;
  const std::string replaced_name = ".replaced-" + digest_;

  // A real directory of mode 0700 (its missing parents too); a link or a file in its place is
  // refused.
  if (auto ok = store::ensure_private_directory(models_root_); !ok) {
    return fail(error_code_of(ok.error(), true));
  }
  auto root = open_dir_path(models_root_);
  if (!root) return fail(root.error());
  const int root_fd = root->get();
  if (auto ok = exclude_from_backups(models_root_, root_fd); !ok) return fail(ok.error());

  // A swap interrupted between its two renames left the previous directory under the replaced
  // name: put it back before anything else looks at the directory.
  auto model_exists = exists(root_fd, digest_);
  if (!model_exists) return fail(model_exists.error());
  if (!*model_exists) {
    auto replaced_exists = exists(root_fd, replaced_name);
    if (!replaced_exists) return fail(replaced_exists.error());
    if (*replaced_exists) {
      if (auto ok = rename_entry(root_fd, replaced_name, digest_); !ok) return fail(ok.error());
      if (auto ok = flush(root_fd); !ok) return fail(ok.error());
    }
  }

  // From here on the identities taken at the start are stale; only newly established ones stay.
  keep.reset();
  if (auto existing = open_dir_nofollow(root_fd, digest_)) {
    std::optional<std::vector<FileIdentity>> accepted;
    if (auto identities = file_identities(existing->get(), manifest)) {
      if (taken && *taken == *identities) {
        accepted = std::move(*identities);
      } else if (auto verified = verify_model_dir(existing->get(), manifest)) {
        accepted = std::move(*verified);
      }
    }
    if (accepted) {
      keep = accepted;
      if (auto ok = same_directory(existing->get(), root_fd, digest_); !ok) return fail(ok.error());
      if (auto ok = same_directory(root_fd, models_root_); !ok) return fail(ok.error());
      if (auto ok = remove_leftover_dirs(root_fd, std::nullopt); !ok) return fail(ok.error());
      if (auto ok = remove_stale_model_dirs(root_fd); !ok) return fail(ok.error());
      set_download_snapshot(ModelDownloadPhase::ready, manifest.size_bytes);
      if (abandoned(token)) return fail(ErrorCode::model_download);
      return model_path;
    }
  }

  // Staging keeps the complete and partial files of an earlier attempt of this manifest.
  if (auto ok = remove_leftover_dirs(root_fd, staging_name); !ok) return fail(ok.error());
  auto staging = create_dir(root_fd, staging_name);
  if (!staging) return fail(staging.error());
  const int staging_fd = staging->get();
  // A run that ends with nothing staged leaves no staging directory: only files are worth
  // resuming. (After the swap the name is gone, and a directory with files stays.)
  struct DropIfEmpty {
    int root;
    const std::string& name;
    ~DropIfEmpty() { (void)::unlinkat(root, name.c_str(), AT_REMOVEDIR); }
  } drop_if_empty{root_fd, staging_name};
  if (auto ok = clean_staging(staging_fd, manifest); !ok) return fail(ok.error());

  std::optional<UniqueFd> local_source;
  if (resource_model_dir_) {
    if (auto dir = open_dir_path(*resource_model_dir_)) {
      if (verify_model_dir(dir->get(), manifest)) local_source = std::move(*dir);
    }
  }

  TransferContext context;
  context.report_progress = [this](std::uint64_t downloaded) {
    set_download_snapshot(ModelDownloadPhase::downloading, downloaded);
  };
  context.abandoned = [this, &token] { return abandoned(token); };
  for (const auto& file : manifest.files) {
    if (abandoned(token)) return fail(ErrorCode::model_download);
    if (!verify_file_sha256(staging_fd, file)) {
      if (local_source) {
        auto source = open_file(local_source->get(), file.file, FileOpen::read);
        if (!source) return fail(source.error());
        auto target = open_file(staging_fd, file.file, FileOpen::create_truncate);
        if (!target) return fail(target.error());
        FileSource reader(source->get());
        if (auto ok = copy_with_progress(reader, target->get(), file.size_bytes, context); !ok) {
          return fail(ok.error());
        }
        if (auto ok = flush(target->get()); !ok) return fail(ok.error());
      } else if (auto ok = download_model_file(*fetcher_, download_address(file),
                                               download_cancelled_, staging_fd, file, context);
                 !ok) {
        return fail(ok.error());
      }
      // The new file's name must survive a crash as well as its content.
      if (auto ok = flush(staging_fd); !ok) return fail(ok.error());
      set_download_snapshot(ModelDownloadPhase::verifying, std::nullopt);
      if (!verify_file_sha256(staging_fd, file)) {
        if (auto removed = remove_tree(staging_fd, file.file); !removed) {
          return fail(removed.error());
        }
        return fail(ErrorCode::model_integrity);
      }
    }
    context.completed_size += file.size_bytes;
  }

  if (abandoned(token)) return fail(ErrorCode::model_download);
  set_download_snapshot(ModelDownloadPhase::verifying, context.completed_size);
  if (auto ok = verify_model_dir(staging_fd, manifest); !ok) return fail(ok.error());

  if (abandoned(token)) return fail(ErrorCode::model_download);
  if (auto ok = flush(staging_fd); !ok) return fail(ok.error());
  if (auto ok = same_directory(staging_fd, root_fd, staging_name); !ok) return fail(ok.error());
  if (auto ok = same_directory(root_fd, models_root_); !ok) return fail(ok.error());

  // The swap: each rename is flushed before the next step, so that after a crash the directory
  // holds either the old model, the new one, or the old one under the replaced name (which the
  // next run moves back).
  auto old_exists = exists(root_fd, digest_);
  if (!old_exists) return fail(old_exists.error());
  if (*old_exists) {
    {
      MutexLock active(active_mutex_);
      if (is_active_locked(model_path)) {
        return fail(ErrorCode::model_integrity);
      }
    }
    if (auto ok = remove_tree(root_fd, replaced_name); !ok) return fail(ok.error());
    if (auto ok = rename_entry(root_fd, digest_, replaced_name); !ok) return fail(ok.error());
    if (auto ok = flush(root_fd); !ok) return fail(ok.error());
  }
  if (auto ok = rename_entry(root_fd, staging_name, digest_); !ok) {
    if (*old_exists) (void)rename_entry(root_fd, replaced_name, digest_);
    return fail(ok.error());
  }
  if (auto ok = same_directory(staging_fd, root_fd, digest_); !ok) return fail(ok.error());
  if (auto ok = same_directory(root_fd, models_root_); !ok) return fail(ok.error());
  if (auto ok = flush(root_fd); !ok) return fail(ok.error());

  if (abandoned(token)) return fail(ErrorCode::model_download);
  auto identities = file_identities(staging_fd, manifest);
  if (!identities) return fail(identities.error());
  keep = *identities;
  if (auto ok = remove_tree(root_fd, replaced_name); !ok) return fail(ok.error());
  if (auto ok = remove_stale_model_dirs(root_fd); !ok) return fail(ok.error());

  set_download_snapshot(ModelDownloadPhase::ready, manifest.size_bytes);
  return model_path;
}

}  // namespace corvane::model_store
