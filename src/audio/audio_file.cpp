#include "audio/audio_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "audio_path.hpp"

namespace corvane::audio {

expected<void, ErrorCode> delete_audio_file(const std::filesystem::path& data_dir,
                                            const std::filesystem::path& path) {
  if (!resolve_audio_path(data_dir, path)) return unexpected(ErrorCode::database_unavailable);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  // unlink, not remove: an audio file is never a directory, and the last component is never
  // followed.
  if (::unlink(path.c_str()) != 0) return unexpected(ErrorCode::database_unavailable);
  return {};
}

}  // namespace corvane::audio
