/*
 * Deletes one file, but only after its path has passed the containment check.
 */
#include "audio/audio_files.hpp"

#include <system_error>

#include "audio_path.hpp"

namespace corvane::audio {

expected<void, ErrorCode> delete_audio_file(const std::filesystem::path& data_dir,
                                            const std::filesystem::path& path) {
  if (!resolve_audio_path(data_dir, path)) return unexpected(ErrorCode::database_unavailable);
  std::error_code ec;
  (void)std::filesystem::status(path, ec);
  if (ec) return {};  // metadata unreadable following links: already gone
  // remove answers false without an error when the file vanished after the status call, and that
  // still counts as success.
  if (!std::filesystem::remove(path, ec) && ec) return unexpected(ErrorCode::database_unavailable);
  return {};
}

}  // namespace corvane::audio
