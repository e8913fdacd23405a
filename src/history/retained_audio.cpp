/*
 * Copies a dictation's temporary recording into the audio folder, settles its fate once the
 * history row is saved or refused, and deletes recordings that have lost their row. Retaining adds
 * the relative path to a pending set guarded by the repository's audio-file lock, and releasing
 * takes it out after looking up the row. The sweep holds the same lock for its whole run, so a
 * file whose row is still to be saved is not mistaken for an orphan. Callers therefore retain
 * first, save the row next and release last.
 */
#include "history/retained_audio.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "audio_path.hpp"
#include "base/unique_fd.hpp"
#include "base/uuid.hpp"
#include "history/sql_texts.hpp"
#include "history/store.hpp"
#include "store/private_files.hpp"

namespace corvane::history {
namespace fs = std::filesystem;

using store::Repository;
using store::StoreResult;

namespace {

// Part of the paths stored in the rows as well as of the folder on disk: with another value,
// resolve_audio_path would refuse the paths already stored.
constexpr const char* kAudioFolder = "audio";

// Copies everything readable from `from` to `to`; answers the number of bytes copied.
StoreResult<std::uint64_t> copy_bytes(int from, int to, const fs::path& source) {
  static constexpr std::size_t kChunk = 64 * 1024;
  std::string buffer(kChunk, '\0');
  std::uint64_t total = 0;
  for (;;) {
    // A read may return less than a full chunk, and only 0 means the end. A file of 70000 bytes
    // typically arrives as 65536, then 4464, then 0.
    ssize_t n = ::read(from, buffer.data(), kChunk);
    if (n < 0) {
      // A signal interrupted the read before any byte arrived, so it is simply repeated.
      if (errno == EINTR) continue;
      return unexpected(store::io_error("read", source));
    }
    if (n == 0) return total;
    // Only the first n bytes are fresh; the rest of the buffer may still hold data from the
    // previous round.
    auto chunk = std::string_view(buffer).substr(0, static_cast<std::size_t>(n));
    if (auto w = store::write_all(to, chunk); !w) return unexpected(w.error());
    total += static_cast<std::uint64_t>(n);
  }
}

// The temporary recording, opened without following links and made private (0600): it must be
// a regular file that holds something, so a missing or empty file never becomes a recording.
StoreResult<UniqueFd> open_temporary_recording(const fs::path& path) {
  auto fd = store::open_private_file(path, O_RDONLY);
  if (!fd) return fd;
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return unexpected(store::io_error("fstat", path));
  // The size comes from the open descriptor, not from the path, so it belongs to the very file
  // that is copied afterwards.
  if (st.st_size <= 0)
    return unexpected(LocalStoreError::io(0, "empty recording " + path.native()));
  return fd;
}

// An existing target must be a regular file (examined without following links); it is
// replaced whole, never written into.
StoreResult<void> check_target(const fs::path& target) {
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0) {
    // No file of that name yet is the ordinary case for a new recording.
    if (errno == ENOENT) return {};
    return unexpected(store::io_error("lstat", target));
  }
  if (!S_ISREG(st.st_mode)) return unexpected(LocalStoreError::unsafe_audio_path());
  return {};
}

// Writes the recording under a fresh UUID name in the audio folder, flushes it and renames it
// over the target, so a reader never sees a partial file and an earlier, longer file of the
// same name leaves no tail. A crash before the rename leaves a UUID-named file that no row
// refers to, which the next start-up sweep removes.
StoreResult<void> copy_into_place(int source, const fs::path& source_path, const fs::path& target) {
  fs::path folder = target.parent_path();
  // The partial file sits in the target's own folder because a rename is atomic only within one
  // file system. Its name has the form that sweep_entry recognises, which is what lets a leftover
  // be cleaned up.
  fs::path partial = folder / (uuid::new_v7() + ".wav");
  // O_EXCL makes the open fail if the name is already taken, so no existing file is overwritten
  // here.
  auto out = store::open_private_file(partial, O_WRONLY | O_CREAT | O_EXCL);
  if (!out) return unexpected(out.error());
  // Each failure from here to the rename must go through this helper, or the partial file would
  // stay behind. A failed open returns directly, since there is no file of ours to remove.
  auto fail = [&](LocalStoreError e) -> StoreResult<void> {
    out->reset();
    (void)::unlink(partial.c_str());
    return unexpected(std::move(e));
  };
  auto copied = copy_bytes(source, out->get(), source_path);
  if (!copied) return fail(copied.error());
  // Checked again after the copy, because the source may have been truncated since its size was
  // read.
  if (*copied == 0) return fail(LocalStoreError::io(0, "empty recording " + source_path.native()));
  // The content has to reach the disk before the rename; otherwise a crash could leave the final
  // name on an incomplete file.
  if (::fsync(out->get()) != 0) return fail(store::io_error("fsync", partial));
  out->reset();
  if (::rename(partial.c_str(), target.c_str()) != 0) {
    return fail(store::io_error("rename", partial));
  }
  // The rename is a change to the folder, so the folder needs its own flush to make the new name
  // last through a crash.
  return store::fsync_directory(folder);
}

StoreResult<std::string> retain(const Repository& repository, std::string_view dictation_id,
                                const fs::path& temporary_wav) {
  const fs::path& data_dir = repository.data_dir();
  // The qualified name matters: this is the function of the outer namespace, which takes a
  // directory and a full path, not the one below that takes a repository and a stored relative
  // path.
  if (auto ok = corvane::resolve_audio_path(data_dir, temporary_wav); !ok) {
    return unexpected(ok.error());
  }
  // The id becomes a file name. Since '/' and '.' are refused, an id such as "../x" cannot lead
  // out of the audio folder.
  if (!is_valid_recording_id(dictation_id)) return unexpected(LocalStoreError::unsafe_audio_path());
  std::string relative = relative_audio_path(dictation_id);
  // Held until the path is in the pending set. Released any earlier, it would let a sweep find the
  // finished file with neither a row nor a pending entry and delete it.
  auto pending = repository.audio_files().lock();
  if (!pending) return unexpected(LocalStoreError::lock_poisoned());
  fs::path target = data_dir / relative;
  if (auto ok = store::ensure_private_directory(target.parent_path()); !ok) {
    return unexpected(ok.error());
  }
  auto source = open_temporary_recording(temporary_wav);
  if (!source) return unexpected(source.error());
  if (auto ok = check_target(target); !ok) return unexpected(ok.error());
  if (auto ok = copy_into_place(source->get(), temporary_wav, target); !ok) {
    return unexpected(ok.error());
  }
  (*pending)->insert(relative);
  return relative;
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Checks the 8-4-4-4-12 layout only, 32 digits and 4 hyphens; the version and variant digits may
// have any value.
bool is_hyphenated_uuid(std::string_view s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen_place ? s[i] != '-' : !is_hex(s[i])) return false;
  }
  return true;
}

// The usual textual forms of a UUID: 32 hexadecimal digits, the hyphenated form, the
// hyphenated form in braces, and the URN form; digits in either case.
bool parses_as_uuid(std::string_view s) {
  if (s.size() == 32) {
    for (char c : s) {
      if (!is_hex(c)) return false;
    }
    return true;
  }
  // 36 characters of the hyphenated form plus the two braces.
  if (s.size() == 38 && s.front() == '{' && s.back() == '}') {
    return is_hyphenated_uuid(s.substr(1, 36));
  }
  constexpr std::string_view kUrn = "urn:uuid:";
  if (s.starts_with(kUrn)) return is_hyphenated_uuid(s.substr(kUrn.size()));
  return is_hyphenated_uuid(s);
}

// What the sweep does with one failure: answer it (commands) or report it and go on (start-up).
enum class OnFailure { stop, report_and_continue };

void report(const LocalStoreError& e) {
  std::fprintf(stderr, "[velloth] orphaned recording sweep failed: %s\n", e.debug().c_str());
}

// Loads the stored paths in one query, so the sweep needs one visit to the database rather than
// one for each file.
StoreResult<std::set<std::string>> referenced_paths(const Repository& repository) {
  return repository.with_connection([](store::Connection& c) -> StoreResult<std::set<std::string>> {
    std::set<std::string> paths;
    auto done = c.query_each(sql::kSelectAllAudioPaths, {}, [&](store::Statement& row) {
      auto path = row.column_text(0);
      if (!path) return StoreResult<void>(unexpected(path.error()));
      paths.insert(std::move(*path));
      return StoreResult<void>();
    });
    if (!done) return unexpected(done.error());
    return paths;
  });
}

// Decides one entry of the audio folder. Nothing to do is success.
StoreResult<void> sweep_entry(const fs::directory_entry& entry,
                              const std::set<std::string>& referenced,
                              const std::set<std::string>& pending) {
  std::error_code ec;
  fs::file_status status = entry.symlink_status(ec);
  if (ec) return unexpected(LocalStoreError::io(ec.value(), "examine recording: " + ec.message()));
  // The status is that of the entry itself, so a link is left alone even when it points at a
  // regular file, and so are folders.
  if (status.type() != fs::file_type::regular) return {};
  const fs::path& path = entry.path();
  fs::path name = path.filename();
  // Files with other names are not the sweep's to remove. An id like "note-1" passes
  // is_valid_recording_id, but its file is skipped here.
  if (name.extension() != ".wav" || !parses_as_uuid(name.stem().native())) return {};
  // Done before the orphan check, so recordings that stay are made private too.
  if (auto ok = store::ensure_private_file(path); !ok) return ok;
  // Must match the form built by relative_audio_path character for character, because both sets
  // are searched by exact text.
  std::string relative = std::string(kAudioFolder) + "/" + name.native();
  if (referenced.contains(relative) || pending.contains(relative)) return {};
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return unexpected(store::io_error("unlink", path));
  }
  return {};
}

// Errors before the listing, or in the listing itself, end the sweep in both modes; on_failure
// decides only about single entries.
StoreResult<void> sweep(const Repository& repository, OnFailure on_failure) {
  auto pending = repository.audio_files().lock();
  if (!pending) return unexpected(LocalStoreError::lock_poisoned());
  fs::path folder = repository.data_dir() / kAudioFolder;
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return {};
  if (auto ok = corvane::resolve_audio_path(repository.data_dir(), folder); !ok) return ok;
  if (auto ok = store::ensure_private_directory(folder); !ok) return ok;
  // Read after the audio-file lock is taken. A recording released before that already has its row
  // and shows up here, and one not yet released is still in the pending set, so no recording in
  // use falls between the two.
  auto referenced = referenced_paths(repository);
  if (!referenced) return unexpected(referenced.error());

  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return unexpected(LocalStoreError::io(ec.value(), "list audio folder: " + ec.message()));
  // On an error this increment sets ec and turns the iterator into the end iterator, so the loop
  // stops and the check after it reports the failure.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    auto decided = sweep_entry(*it, *referenced, **pending);
    if (!decided) {
      if (on_failure == OnFailure::stop) return decided;
      report(decided.error());
    }
  }
  if (ec) return unexpected(LocalStoreError::io(ec.value(), "list audio folder: " + ec.message()));
  return {};
}

}  // namespace

// Does not check the id; callers that create a file from it call is_valid_recording_id first.
std::string relative_audio_path(std::string_view dictation_id) {
  std::string out(kAudioFolder);
  out += '/';
  out += dictation_id;
  out += ".wav";
  return out;
}

bool is_valid_recording_id(std::string_view dictation_id) {
  if (dictation_id.empty()) return false;
  for (char c : dictation_id) {
    // Plain ranges instead of isalnum, whose answer depends on the locale.
    bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

expected<std::string, ErrorCode> retain_dictation_audio(const Repository& repository,
                                                        std::string_view dictation_id,
                                                        const fs::path& temporary_wav) {
  auto relative = retain(repository, dictation_id, temporary_wav);
  if (!relative) return unexpected(store_error_code(relative.error()));
  return std::move(*relative);
}

StoreResult<void> release_retained_audio(const Repository& repository,
                                         std::string_view dictation_id) {
  std::string relative = relative_audio_path(dictation_id);
  auto pending = repository.audio_files().lock();
  if (!pending) return unexpected(LocalStoreError::lock_poisoned());
  // Dictations without a recording, and repeated releases, end here without a database lookup.
  if (!(*pending)->contains(relative)) return {};
  // Takes the connection lock while the audio-file lock is held, the one permitted order.
  auto row = get_dictation(repository, dictation_id);
  if (!row) return unexpected(row.error());
  (*pending)->erase(relative);
  // The path is no longer pending at this point. A row that exists but has no path, or a different
  // one, does not keep the file, and if the deletion fails a later sweep can still take it.
  if (*row && (*row)->audio_relative_path == relative) return {};
  return delete_audio_files(repository, {relative});
}

StoreResult<void> delete_audio_files(const Repository& repository,
                                     const std::vector<std::string>& relative_paths) {
  for (const auto& relative : relative_paths) {
    // Each path is checked just before its own deletion, so files listed ahead of a refused path
    // are already gone when the error is returned.
    auto path = resolve_audio_path(repository, relative);
    if (!path) return unexpected(path.error());
    struct stat st {};
    if (::lstat(path->c_str(), &st) != 0) continue;
    if (::unlink(path->c_str()) != 0 && errno != ENOENT) {
      return unexpected(store::io_error("unlink", *path));
    }
  }
  return {};
}

StoreResult<fs::path> resolve_audio_path(const Repository& repository,
                                         std::string_view relative_path) {
  fs::path relative(relative_path);
  auto unsafe = [] { return unexpected(LocalStoreError::unsafe_audio_path()); };
  const fs::path parent = relative.parent_path();
  const fs::path folder(kAudioFolder);
  // Compares whole components and their number: "audio/sub/x.wav" has the parent "audio/sub" and
  // is refused, as is a bare "x.wav".
  if (!relative.has_parent_path() ||
      !std::equal(parent.begin(), parent.end(), folder.begin(), folder.end())) {
    return unsafe();
  }
  if (relative.extension() != ".wav") return unsafe();
  // Joining an absolute path to the data directory would discard the directory and keep only the
  // absolute path.
  if (relative_path.starts_with('/')) return unsafe();
  for (const auto& component : relative) {
    if (component == "." || component == ".." || component.has_root_path() || component.empty()) {
      return unsafe();
    }
  }
  fs::path joined = repository.data_dir() / relative;
  if (auto ok = corvane::resolve_audio_path(repository.data_dir(), joined); !ok) {
    return unexpected(ok.error());
  }
  return joined;
}

StoreResult<void> remove_orphaned_audio(const Repository& repository) {
  return sweep(repository, OnFailure::stop);
}

// Has no result to return, so a failure that ends the whole sweep is reported here as well.
void remove_orphaned_audio_at_startup(const Repository& repository) {
  if (auto done = sweep(repository, OnFailure::report_and_continue); !done) report(done.error());
}

}  // namespace corvane::history
