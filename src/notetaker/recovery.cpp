#include "notetaker/recovery.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "notetaker/chunk_files.hpp"
#include "notetaker/chunk_store.hpp"

namespace corvane::notetaker {
namespace {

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

// A sidecar that cannot be read as its own chunk's is moved out of every later pass, its bytes
// kept; its WAV stays where it is, and a pending row still names it.
NotetakerResult<void> set_aside(const std::filesystem::path& entry) {
  const std::filesystem::path aside(entry.native() + std::string(kSetAsideSuffix));
  if (::rename(entry.c_str(), aside.c_str()) != 0) return unexpected(NotetakerError::storage);
  std::fprintf(stderr, "[notetaker] a chunk sidecar could not be read; set it aside as %s\n",
               aside.c_str());
  return {};
}

// The chunk is dropped with its row: its audio never became durable.
NotetakerResult<void> drop_silent_chunk(const std::filesystem::path& dir,
                                        const store::Repository& repository,
                                        const PendingNotetakerChunk& chunk) {
  if (auto removed = remove_chunk_files(dir, chunk.path); !removed) return removed;
  if (!drop_chunk(repository, chunk.id)) return unexpected(NotetakerError::storage);
  return {};
}

// One sidecar of the pass; answers the error that sets this chunk aside.
NotetakerResult<void> recover_one(const std::filesystem::path& dir,
                                  const store::Repository& repository,
                                  const std::filesystem::path& entry,
                                  const std::optional<std::string>& note_filter) {
  auto chunk = read_chunk_sidecar(entry);
  if (!chunk) return set_aside(entry);
  if (note_filter && chunk->note_id != *note_filter) return {};
  auto sidecar = chunk_sidecar_path(dir, chunk->path);
  if (!sidecar || *sidecar != entry || !pending_chunk_is_valid(*chunk)) return set_aside(entry);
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
  if (auto registered = register_chunk(repository, *chunk); !registered) return registered;
  if (wav == ChunkWavState::damaged) return unexpected(NotetakerError::storage);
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
  if (first) return unexpected(*first);
  return {};
}

NotetakerResult<void> remove_note_audio(const std::filesystem::path& dir,
                                        std::string_view note_id) {
  if (!exists_unfollowed(dir)) return {};
  std::optional<NotetakerError> first;
  const bool listed = for_each_entry(dir, [&](const std::filesystem::path& entry) {
    if (!has_json_extension(entry)) return true;
    auto chunk = read_chunk_sidecar(entry);
    if (!chunk || chunk->note_id != note_id) return true;
    auto sidecar = chunk_sidecar_path(dir, chunk->path);
    if (!sidecar || *sidecar != entry) return true;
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
