/*
 * Moves the bytes of one model file into an open staging file, from a download or from a local
 * source, and insists on the exact length. download_model_file works out where to resume, checks
 * that the response fits that offset, and passes the body to chunk_loop; copy_with_progress goes
 * there directly. Lengths are compared here but digests are not. A failed transfer leaves its
 * partial file in place, and the next download continues from it.
 */
#include "model_store/transfer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "store/private_files.hpp"

namespace corvane::model_store {
namespace {

constexpr std::size_t kChunkBytes = 65536;

// Writes exactly `remaining` bytes of `source` to `fd`, asking for one byte more than needed so
// that a source that is too long is noticed before anything of the excess is written.
Result<void> chunk_loop(ByteSource& source, int fd, std::uint64_t remaining,
                        std::uint64_t progress_base, const TransferContext& context) {
  std::vector<char> buffer(kChunkBytes);
  std::uint64_t written = 0;
  for (;;) {
    if (context.abandoned()) return unexpected(ErrorCode::model_download);
    context.report_progress(progress_base + written);
    // With 100000 bytes expected, the requests are 65536, then 34465, then 1. A source of the
    // right length answers the last with 0 and succeeds; one byte more makes the second read
    // return 34465, above the 34464 left, and that chunk is not written.
    const std::uint64_t want = std::min<std::uint64_t>(remaining - written + 1, kChunkBytes);
    auto n = source.read(buffer.data(), static_cast<std::size_t>(want));
    if (!n) return unexpected(ErrorCode::model_download);
    if (*n == 0) {
      // The end of the source is success only at the exact count; a short source counts as a
      // failed transfer, not as bad content.
      if (written == remaining) return {};
      return unexpected(ErrorCode::model_download);
    }
    if (*n > remaining - written) return unexpected(ErrorCode::model_integrity);
    if (auto ok = store::write_all(fd, std::string_view(buffer.data(), *n)); !ok) {
      return unexpected(error_code_of(ok.error(), false));
    }
    if (context.abandoned()) return unexpected(ErrorCode::model_download);
    written += *n;
    context.report_progress(progress_base + written);
  }
}

std::string expected_content_range(std::uint64_t offset, std::uint64_t size) {
  return "bytes " + std::to_string(offset) + "-" + std::to_string(size - 1) + "/" +
         std::to_string(size);
}

}  // namespace

expected<std::size_t, ErrorCode> FileSource::read(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    // A signal can interrupt the read before any byte arrives; that is retried, other errors end
    // the transfer.
    if (errno != EINTR) return unexpected(ErrorCode::model_download);
  }
}

Result<void> download_model_file(ModelFetcher& fetcher, const std::string& address,
                                 const std::atomic<bool>& cancel, int staging_dir,
                                 const ModelFile& file, const TransferContext& context) {
  if (auto ok = check_name(file.file); !ok) return ok;
  std::uint64_t offset = 0;
  struct stat st;
  if (::fstatat(staging_dir, file.file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // Only a shorter file is resumed. One that already has the full size or more keeps offset 0
    // and is fetched anew, so a complete file of unknown content is not taken as done.
    if (size < file.size_bytes) offset = size;
  } else if (errno != ENOENT) {
    return unexpected(io_error_code(errno, false));
  }

  context.report_progress(context.completed_size + offset);
  if (context.abandoned()) return unexpected(ErrorCode::model_download);
  auto response = fetcher.fetch(address, offset, cancel);
  if (!response) return unexpected(response.error());
  if (context.abandoned()) return unexpected(ErrorCode::model_download);

  if (response->status == 206) {
    // The range must continue exactly where the file ends: with 400 of 1000 bytes present, only
    // "bytes 400-999/1000" is accepted. A partial answer to a request from offset 0 is refused.
    if (offset == 0 || response->content_range != expected_content_range(offset, file.size_bytes)) {
      return unexpected(ErrorCode::model_download);
    }
  } else if (response->status == 200) {
    if (response->content_range) return unexpected(ErrorCode::model_download);
    // The server sent the whole file: start over, and judge its length against the whole size.
    offset = 0;
  } else {
    return unexpected(ErrorCode::model_download);
  }
  // The stated length covers just this body: 600 when resuming at 400 of 1000, 1000 after a full
  // answer. When absent, chunk_loop still enforces the count.
  if (response->content_length && *response->content_length != file.size_bytes - offset) {
    return unexpected(ErrorCode::model_integrity);
  }

  auto staging_file =
      open_file(staging_dir, file.file, offset == 0 ? FileOpen::create_truncate : FileOpen::create);
  if (!staging_file) return unexpected(staging_file.error());
  // A newly opened file is positioned at its start, so without the seek the body would overwrite
  // the part already collected.
  if (offset > 0 && ::lseek(staging_file->get(), static_cast<off_t>(offset), SEEK_SET) < 0) {
    return unexpected(io_error_code(errno, false));
  }
  if (auto ok = chunk_loop(*response->body, staging_file->get(), file.size_bytes - offset,
                           context.completed_size + offset, context);
      !ok) {
    return ok;
  }
  return flush(staging_file->get());
}

Result<void> copy_with_progress(ByteSource& source, int staging_file, std::uint64_t size,
                                const TransferContext& context) {
  return chunk_loop(source, staging_file, size, context.completed_size, context);
}

}  // namespace corvane::model_store
