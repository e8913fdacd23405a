/*
 * Deletes the regular files directly inside the temporary audio folder and returns the folder's
 * path. The path is checked before anything is touched, and the first failure ends the sweep with
 * an error, leaving earlier deletions done.
 */
#include "lib/temporary_audio.hpp"

#include <system_error>

#include "audio_path.hpp"

namespace corvane::lib {
namespace {

LocalStoreError io_error(const std::error_code& ec, std::string_view what,
                         const std::filesystem::path& path) {
  return LocalStoreError::io(ec.value(),
                             std::string(what) + " " + path.native() + ": " + ec.message());
}

}  // namespace

expected<std::filesystem::path, LocalStoreError> empty_temporary_audio_folder(
    const std::filesystem::path& data_dir) {
  const std::filesystem::path folder = data_dir / kTemporaryAudioFolder;
  if (auto checked = resolve_audio_path(data_dir, folder); !checked) {
    return unexpected(checked.error());
  }
  std::error_code ec;
  // Looks at the folder entry itself without following a link. A missing folder is a success and
  // is not created here.
  if (!std::filesystem::exists(std::filesystem::symlink_status(folder, ec))) {
    if (ec && ec != std::errc::no_such_file_or_directory) {
      return unexpected(io_error(ec, "cannot examine", folder));
    }
    return folder;
  }
  std::filesystem::directory_iterator entries(folder, ec);
  if (ec) return unexpected(io_error(ec, "cannot list", folder));
  for (const std::filesystem::directory_iterator end; entries != end; entries.increment(ec)) {
    const std::filesystem::path entry = entries->path();
    std::error_code examined;
    // Following links: a dangling one leads nowhere and is not a recording.
    const auto status = std::filesystem::status(entry, examined);
    if (examined && status.type() != std::filesystem::file_type::not_found) {
      return unexpected(io_error(examined, "cannot examine", entry));
    }
    // Subfolders stay. A link to a regular file passes, but remove takes away the link and not its
    // target.
    if (!std::filesystem::is_regular_file(status)) continue;
    std::error_code removed;
    // An entry that is already gone gives false without an error, which is accepted.
    if (!std::filesystem::remove(entry, removed) && removed) {
      return unexpected(io_error(removed, "cannot delete", entry));
    }
  }
  // A failed increment makes the iterator equal to end, so the loop just stops and the error shows
  // only here.
  if (ec) return unexpected(io_error(ec, "cannot list", folder));
  return folder;
}

}  // namespace corvane::lib
