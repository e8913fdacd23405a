// A faithful copy of the user's clipboard, taken before the dictated text replaces it.
//
// The backup keeps every item with every representation, up to 64 items, 256 types, 32 MiB per
// representation and 64 MiB in all, so that an insertion never holds a huge image in memory. It
// may leave out an oversize image only when the item keeps a smaller equivalent (an image with
// as many frames, or a file URL that names the image). Anything else that cannot be kept, a
// representation that cannot be read, or a clipboard that changes while it is read, fails the
// backup: the insertion must then not touch the clipboard.
#pragma once

#include <cstddef>
#include <vector>

#include "base/expected.hpp"
#include "platform/desktop.hpp"

namespace corvane::native {

inline constexpr std::size_t kBackupMaxItems = 64;
inline constexpr std::size_t kBackupMaxTypes = 256;
inline constexpr std::size_t kBackupMaxRepresentationBytes = 32u << 20;
inline constexpr std::size_t kBackupMaxTotalBytes = 64u << 20;

enum class BackupFailure {
  unreadable = 0,  // missing data, an item without types, or a clipboard that changed
  too_large = 1,   // more than the limits allow
};

expected<std::vector<platform::ClipboardItem>, BackupFailure> backup_clipboard(
    platform::Desktop& desktop);

// True when `data` reads as a file URL whose path is absolute ("file:///tmp/a.png").
bool is_absolute_file_url(const std::vector<std::uint8_t>& data);

}  // namespace corvane::native
