// Transfers of one model file into the staging directory: a resumable download, or a copy
// from the model among the application's resources.
//
// Both write 65,536-byte chunks, report progress after every chunk and stop at the next chunk
// once the run is abandoned. A download resumes a partial staging file with a range request and
// accepts the answer only under strict rules; anything it cannot trust fails the file, and the
// partial file stays for the next attempt. Runs on the calling thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "model_store/fetcher.hpp"
#include "model_store/file_system.hpp"
#include "model_store/manifest.hpp"

namespace corvane::model_store {

struct TransferContext {
  // Records the phase "downloading" with this many bytes of the model present.
  std::function<void(std::uint64_t downloaded_bytes)> report_progress;
  // True once the run has been cancelled or its caller's generation has moved on.
  std::function<bool()> abandoned;
  // Bytes of the manifest files handled before this one.
  std::uint64_t completed_size = 0;
};

// Downloads `file` from `address` into `staging_dir`, resuming from a partial staging file that
// is smaller than the manifest size. Flushes the file to the device before it succeeds.
Result<void> download_model_file(ModelFetcher& fetcher, const std::string& address,
                                 const std::atomic<bool>& cancel, int staging_dir,
                                 const ModelFile& file, const TransferContext& context);

// Copies exactly `size` bytes from `source` to `staging_file` (opened with create and truncate
// by the caller, who also flushes it). A source that is shorter fails with model_download, a
// longer one with model_integrity.
Result<void> copy_with_progress(ByteSource& source, int staging_file, std::uint64_t size,
                                const TransferContext& context);

// A ByteSource over an open local file.
class FileSource : public ByteSource {
 public:
  explicit FileSource(int fd) : fd_(fd) {}
  expected<std::size_t, ErrorCode> read(char* buffer, std::size_t size) override;

 private:
  int fd_;
};

}  // namespace corvane::model_store
