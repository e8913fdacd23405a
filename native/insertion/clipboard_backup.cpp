/*
 * Builds the backup item by item between two looks at the clipboard's change count, so that a
 * result describes one state of the clipboard or none is returned. Each item's representations are
 * read in a preferred order and split by size into kept and skipped; a skipped one fails the whole
 * backup unless what was kept can stand in for it. The kept ones then go back into the order in
 * which the clipboard listed them.
 */
#include "insertion/clipboard_backup.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::native {

namespace ct = platform::clipboard_type;
using platform::ClipboardItem;
using platform::ClipboardRepresentation;

namespace {

// Read first, so that the running total is spent on the representations that matter most.
constexpr std::array<std::string_view, 7> kPreferredTypes = {
    ct::plain_text, ct::html, ct::rtf, ct::file_url, ct::url, ct::png, ct::jpeg};
constexpr std::array<std::string_view, 4> kImageTypes = {ct::png, ct::tiff, ct::jpeg, ct::bmp};

bool is_preferred(std::string_view type) {
  return std::find(kPreferredTypes.begin(), kPreferredTypes.end(), type) != kPreferredTypes.end();
}

bool is_image(std::string_view type) {
  return std::find(kImageTypes.begin(), kImageTypes.end(), type) != kImageTypes.end();
}

// Zero means unusable: empty data, or data beyond the total limit, is not handed to the desktop,
// and the backup treats a skipped image without frames as a failure.
int frame_count(platform::Desktop& desktop, const std::vector<std::uint8_t>& data) {
  if (data.empty() || data.size() > kBackupMaxTotalBytes) return 0;
  return desktop.image_frame_count(data);
}

}  // namespace

bool is_absolute_file_url(const std::vector<std::uint8_t>& data) {
  std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  text = text.substr(0, text.find_first_of("\r\n"));
  constexpr std::string_view kScheme = "file:";
  if (text.size() < kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != kScheme[i]) return false;
  }
  text.remove_prefix(kScheme.size());
  if (text.substr(0, 2) == "//") {
    std::size_t path = text.find('/', 2);
    if (path == std::string_view::npos) return false;
    text.remove_prefix(path);
  }
  return !text.empty() && text.front() == '/';
}

expected<std::vector<ClipboardItem>, BackupFailure> backup_clipboard(platform::Desktop& desktop) {
  const std::int64_t change_count = desktop.clipboard_change_count();
  platform::ClipboardListing listing = desktop.clipboard_listing();
  // An empty listing passes, with an empty backup, only when it does not claim to report types.
  if (listing.item_types.empty() && listing.reports_types) {
    return unexpected(BackupFailure::unreadable);
  }
  if (listing.item_types.size() > kBackupMaxItems) return unexpected(BackupFailure::too_large);

  std::vector<ClipboardItem> backup;
  std::size_t type_total = 0;
  std::size_t byte_total = 0;
  for (std::size_t index = 0; index < listing.item_types.size(); ++index) {
    const auto& types = listing.item_types[index];
    if (types.empty()) return unexpected(BackupFailure::unreadable);
    type_total += types.size();
    if (type_total > kBackupMaxTypes) return unexpected(BackupFailure::too_large);

    std::vector<std::string> reading_order = types;
    std::stable_partition(reading_order.begin(), reading_order.end(),
                          [](const std::string& t) { return is_preferred(t); });
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> kept;
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> skipped;
    for (const auto& type : reading_order) {
      auto data = desktop.clipboard_data(index, type);
      if (!data) return unexpected(BackupFailure::unreadable);
      // Skipped bytes do not count, so a smaller representation read later may still fit: with 60
      // MiB kept, one of 5 MiB is skipped and one of 4 MiB after it is kept.
      if (data->size() > kBackupMaxRepresentationBytes ||
          byte_total + data->size() > kBackupMaxTotalBytes) {
        skipped.emplace_back(type, std::move(*data));
      } else {
        byte_total += data->size();
        kept.emplace_back(type, std::move(*data));
      }
    }

    if (!skipped.empty()) {
      for (const auto& [type, data] : skipped) {
        if (!is_image(type)) return unexpected(BackupFailure::too_large);
      }
      auto file_url = std::find_if(kept.begin(), kept.end(),
                                   [](const auto& k) { return k.first == ct::file_url; });
      bool named_by_file = file_url != kept.end() && is_absolute_file_url(file_url->second);
      if (!named_by_file) {
        int most_frames = 0;
        for (const auto& [type, data] : kept) {
          if (is_image(type)) most_frames = std::max(most_frames, frame_count(desktop, data));
        }
        // Without a kept image most_frames stays 0, so any skipped image fails here; a TIFF of 3
        // frames is likewise not replaced by a PNG of 1.
        for (const auto& [type, data] : skipped) {
          int frames = frame_count(desktop, data);
          if (frames < 1 || frames > most_frames) return unexpected(BackupFailure::too_large);
        }
      }
    }

    ClipboardItem item;
    for (const auto& type : types) {
      auto found =
          std::find_if(kept.begin(), kept.end(), [&](const auto& k) { return k.first == type; });
      if (found == kept.end()) continue;
      item.representations.push_back(ClipboardRepresentation{type, std::move(found->second)});
      // Erasing the entry keeps a type listed twice from finding the moved-out data again.
      kept.erase(found);
    }
    backup.push_back(std::move(item));
  }

  if (desktop.clipboard_change_count() != change_count) {
    return unexpected(BackupFailure::unreadable);
  }
  return backup;
}

}  // namespace corvane::native
