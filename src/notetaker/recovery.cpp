#include "notetaker/recovery.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <system_error>
#include <vector>

#include "base/uuid.hpp"
#include "notetaker/chunk_files.hpp"
#include "notetaker/chunk_store.hpp"

namespace corvane::notetaker {
namespace {

// How much of a long name a shorter set-aside name keeps: room for a UUID and the suffix.
constexpr std::size_t kKeptNameBytes = 160;

bool has_json_extension(const std::filesystem::path& entry) { return entry.extension() == ".json"; }

bool exists_unfollowed(const std::filesystem::path& path) {
  std::error_code ec;
  auto status = std::filesystem::symlink_status(path, ec);
  return !ec && std::filesystem::exists(status);
}

// Visits every directory entry in listing order; false when the listing failed.
template <class F>
bool for_each_entry(const std::filesystem::path& dir, F&& visit) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return false;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    if (!visit(it->path())) return true;
  }
  return !ec;
}

// Keeps some of a long name in the shorter set-aside name, cut at a character's first byte.
std::string kept_prefix(std::string_view name) {
  std::size_t n = std::min(name.size(), kKeptNameBytes);
  while (n > 0 && n < name.size() && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  return std::string(name.substr(0, n));
}

// The name as one line of the log: bytes that are no printable ASCII show as '?'.
std::string loggable(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c < 0x20 || c > 0x7E) c = '?';
  }
  return out;
}

// Never replaces a file already there, such as a sidecar set aside by an earlier pass.
bool rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL) return false;
  // A file system without the flag: the check and the rename are not one step, which is as good
  // as it gets there.
  if (exists_unfollowed(to)) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

// A sidecar whose chunk cannot be recovered is moved out of every later pass under its name plus
// ".unreadable", its bytes kept; its WAV stays where it is. A name too long for that, or taken,
// gets a shorter one of its own. A file that can be moved under neither name is skipped, so one
// file never fails the pass (and with it every later one); the log says which.
void set_aside(const std::filesystem::path& dir, const std::filesystem::path& entry,
               const char* why) {
  const std::string name = entry.filename().string();
  std::filesystem::path aside(entry.native() + std::string(kSetAsideSuffix));
  bool moved = rename_without_replacing(entry, aside);
  if (!moved && (errno == ENAMETOOLONG || errno == EEXIST)) {
    aside = dir / (kept_prefix(name) + "." + uuid::new_v7() + std::string(kSetAsideSuffix));
    moved = rename_without_replacing(entry, aside);
  }
  const int error = errno;
  if (moved) {
    std::fprintf(stderr, "[notetaker] chunk file %s %s; set it aside as %s\n",
                 loggable(name).c_str(), why, loggable(aside.filename().string()).c_str());
  } else {
    std::fprintf(stderr, "[notetaker] chunk file %s %s and could not be set aside (%s); skipped\n",
                 loggable(name).c_str(), why, std::strerror(error));
  }
}

// The chunk is dropped with its row: its audio never became durable.
NotetakerResult<void> drop_silent_chunk(const std::filesystem::path& dir,
                                        const store::Repository& repository,
                                        const PendingNotetakerChunk& chunk) {
  if (auto removed = remove_chunk_files(dir, chunk.path); !removed) return removed;
  if (!drop_chunk(repository, chunk.id)) return unexpected(NotetakerError::storage);
  return {};
}

// One sidecar of the pass; answers an error of the database or of a removal.
NotetakerResult<void> recover_one(const std::filesystem::path& dir,
                                  const store::Repository& repository,
                                  const std::filesystem::path& entry,
                                  const std::optional<std::string>& note_filter) {
  auto chunk = read_chunk_sidecar(entry);
  if (!chunk) {
    set_aside(dir, entry, "could not be read");
    return {};
  }
  if (note_filter && chunk->note_id != *note_filter) return {};
  auto sidecar = chunk_sidecar_path(dir, chunk->path);
  if (!sidecar || *sidecar != entry || !pending_chunk_is_valid(*chunk)) {
    set_aside(dir, entry, "does not describe a chunk of its own");
    return {};
  }
  auto standing = chunk_standing(repository, chunk->id, chunk->note_id);
  if (!standing) return unexpected(standing.error());
  if (!standing->note_exists || standing->committed) {
    return remove_chunk_files(dir, chunk->path);
  }
  if (!exists_unfollowed(dir / chunk->path)) {
    // The audio never became durable: the chunk is dropped, its row with it.
    if (::unlink(entry.c_str()) != 0 && errno != ENOENT) {
      return unexpected(NotetakerError::storage);
    }
    if (!drop_chunk(repository, chunk->id)) return unexpected(NotetakerError::storage);
    return {};
  }
  const ChunkWavState wav = recover_chunk_wav(dir / chunk->path);
  if (wav == ChunkWavState::no_audio) return drop_silent_chunk(dir, repository, *chunk);
  if (wav == ChunkWavState::damaged) {
    // Audio that can never be transcribed must not hold back the rest of its note: the row goes
    // first, so that a failure leaves the sidecar for the next pass.
    if (auto forgotten = forget_chunk(repository, *chunk); !forgotten) return forgotten;
    set_aside(dir, entry, "names audio that cannot be read");
    return {};
  }
  return register_chunk(repository, *chunk);
}

// A set-aside sidecar named after the chunk it tells: which WAV and which note it is of.
std::optional<PendingNotetakerChunk> set_aside_chunk(const std::filesystem::path& dir,
                                                     const std::filesystem::path& entry) {
  auto chunk = read_chunk_sidecar(entry);
  if (!chunk) return std::nullopt;
  auto sidecar = chunk_sidecar_path(dir, chunk->path);
  if (!sidecar || sidecar->native() + std::string(kSetAsideSuffix) != entry.native()) {
    return std::nullopt;
  }
  return std::move(*chunk);
}

bool is_set_aside(const std::filesystem::path& entry) {
  return entry.extension() == kSetAsideSuffix;
}

// The WAV beside a set-aside sidecar, told by the set-aside file's own name, so that it holds for
// a sidecar whose bytes cannot be read: "<chunk>.json" plus the suffix, or the shorter
// "<chunk>.json.<uuid>" plus the suffix of a name that was taken. Nothing for a name of neither
// form (a long name that was cut).
std::optional<std::string> wav_beside_set_aside(std::string_view name) {
  if (!name.ends_with(kSetAsideSuffix)) return std::nullopt;
  name.remove_suffix(kSetAsideSuffix.size());
  constexpr std::size_t kUuidText = 36;
  if (name.size() > kUuidText + 1 && name[name.size() - kUuidText - 1] == '.' &&
      uuid::is_uuid_text(name.substr(name.size() - kUuidText))) {
    name.remove_suffix(kUuidText + 1);
  }
  constexpr std::string_view kSidecar = ".json";
  if (!name.ends_with(kSidecar)) return std::nullopt;
  name.remove_suffix(kSidecar.size());
  std::string wav = std::string(name) + ".wav";
  if (!is_safe_chunk_file_name(wav)) return std::nullopt;
  return wav;
}

bool is_temporary_sidecar(std::string_view name) {
  return name.ends_with(".tmp") && uuid::is_uuid_text(name.substr(0, name.size() - 4));
}

void remove_leftover(const std::filesystem::path& path, const char* what) {
  if (::unlink(path.c_str()) == 0) {
    std::fprintf(stderr, "[notetaker] removed %s %s\n", what,
                 loggable(path.filename().string()).c_str());
  } else if (errno != ENOENT) {
    std::fprintf(stderr, "[notetaker] %s %s could not be removed (%s)\n", what,
                 loggable(path.filename().string()).c_str(), std::strerror(errno));
  }
}

// What belongs to no note once the sidecars are judged: a sidecar that a killed write left
// half-written, a chunk WAV that no sidecar in the directory (set aside or not) and no pending row
// names, and the files of a set-aside chunk whose note is gone (or that was committed). Only for
// the whole-directory pass, which runs before any chunk can be written. Removal failures are
// logged and never fail the pass; a failed query does, after the rest was looked at.
NotetakerResult<void> remove_files_of_no_note(const std::filesystem::path& dir,
                                              const store::Repository& repository) {
  std::vector<std::filesystem::path> entries;
  if (!for_each_entry(dir, [&](const std::filesystem::path& entry) {
        entries.push_back(entry);
        return true;
      })) {
    return unexpected(NotetakerError::storage);
  }
  // A WAV that a sidecar names may still be mended by hand, even if the sidecar names it wrongly,
  // and so may the WAV of a sidecar set aside, even one whose bytes cannot be read.
  std::set<std::string> named;
  for (const std::filesystem::path& entry : entries) {
    if (!has_json_extension(entry) && !is_set_aside(entry)) continue;
    if (auto chunk = read_chunk_sidecar(entry)) named.insert(chunk->path);
    if (!is_set_aside(entry)) continue;
    if (auto wav = wav_beside_set_aside(entry.filename().string())) named.insert(*wav);
  }
  std::optional<NotetakerError> first;
  for (const std::filesystem::path& entry : entries) {
    const std::string name = entry.filename().string();
    if (is_temporary_sidecar(name)) {
      remove_leftover(entry, "the half-written sidecar");
    } else if (is_set_aside(entry)) {
      auto chunk = set_aside_chunk(dir, entry);
      if (!chunk) continue;
      auto standing = chunk_standing(repository, chunk->id, chunk->note_id);
      if (!standing) {
        if (!first) first = standing.error();
        continue;
      }
      if (standing->note_exists && !standing->committed) continue;
      if (remove_chunk_files(dir, chunk->path)) {
        std::fprintf(stderr, "[notetaker] removed the files of set-aside chunk %s of no note\n",
                     loggable(chunk->id).c_str());
      } else {
        std::fprintf(stderr, "[notetaker] the files of set-aside chunk %s could not be removed\n",
                     loggable(chunk->id).c_str());
      }
    } else if (entry.extension() == ".wav" && is_safe_chunk_file_name(name) &&
               !named.contains(name)) {
      auto pending = chunk_file_is_pending(repository, name);
      if (!pending) {
        if (!first) first = pending.error();
        continue;
      }
      if (!*pending) remove_leftover(entry, "the chunk audio of no note");
    }
  }
  if (first) return unexpected(*first);
  return {};
}

}  // namespace

NotetakerResult<void> recover_chunk_files(const std::filesystem::path& dir,
                                          const store::Repository& repository,
                                          const std::optional<std::string>& note_filter) {
  if (!exists_unfollowed(dir)) return {};
  std::optional<NotetakerError> first;
  const bool listed = for_each_entry(dir, [&](const std::filesystem::path& entry) {
    if (!has_json_extension(entry)) return true;
    auto recovered = recover_one(dir, repository, entry, note_filter);
    if (!recovered && !first) first = recovered.error();
    return true;
  });
  if (!listed) return unexpected(NotetakerError::storage);
  if (!note_filter) {
    if (auto cleaned = remove_files_of_no_note(dir, repository); !cleaned && !first) {
      first = cleaned.error();
    }
  }
  if (first) return unexpected(*first);
  return {};
}

NotetakerResult<void> remove_note_audio(const std::filesystem::path& dir,
                                        std::string_view note_id) {
  if (!exists_unfollowed(dir)) return {};
  std::optional<NotetakerError> first;
  const bool listed = for_each_entry(dir, [&](const std::filesystem::path& entry) {
    std::optional<PendingNotetakerChunk> chunk;
    if (has_json_extension(entry)) {
      if (auto read = read_chunk_sidecar(entry)) {
        auto sidecar = chunk_sidecar_path(dir, read->path);
        if (sidecar && *sidecar == entry) chunk = std::move(*read);
      }
    } else if (is_set_aside(entry)) {
      // A chunk set aside goes with its note too, its WAV included.
      chunk = set_aside_chunk(dir, entry);
    }
    if (!chunk || chunk->note_id != note_id) return true;
    if (auto removed = remove_chunk_files(dir, chunk->path); !removed && !first) {
      first = removed.error();
    }
    return true;
  });
  if (!listed) return unexpected(NotetakerError::storage);
  if (first) return unexpected(*first);
  return {};
}

std::optional<std::string> find_note_with_leftover_chunks(const std::filesystem::path& dir,
                                                          const store::Repository& repository) {
  if (!exists_unfollowed(dir)) return std::nullopt;
  // A listing error, a bad sidecar path or a failed query ends the search with what was found.
  std::optional<std::string> match;
  (void)for_each_entry(dir, [&](const std::filesystem::path& entry) {
    if (!has_json_extension(entry)) return true;
    auto chunk = read_chunk_sidecar(entry);
    if (!chunk || !pending_chunk_is_valid(*chunk)) return true;
    auto sidecar = chunk_sidecar_path(dir, chunk->path);
    if (!sidecar) return false;
    if (*sidecar != entry || !exists_unfollowed(dir / chunk->path)) return true;
    auto exists = note_exists(repository, chunk->note_id);
    if (!exists) return false;
    if (!*exists) return true;
    match = chunk->note_id;
    return false;
  });
  return match;
}

}  // namespace corvane::notetaker
