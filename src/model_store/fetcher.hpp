// How the model store performs one HTTP request, so a test or another transport can stand in.
//
// `ModelFetcher::fetch` starts a GET for an address, optionally from a byte offset, and answers
// once the response head has arrived; the body is then pulled through a `ByteSource`. Both stop
// promptly when the shared cancel flag is set. A fetcher may be shared between threads; a
// response and its body belong to the one thread that fetched it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/expected.hpp"
#include "error.hpp"

namespace corvane::model_store {

// A blocking reader of bytes: a response body or a local file.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads at most `size` bytes into `buffer`: the count read, 0 at the end, or an error (a failed
  // or cancelled network read, a local read error).
  virtual expected<std::size_t, ErrorCode> read(char* buffer, std::size_t size) = 0;
};

struct FetchedResponse {
  std::uint16_t status = 0;
  // The exact body length when the response declares it.
  std::optional<std::uint64_t> content_length;
  // The "content-range" value when present and made only of visible ASCII and tabs.
  std::optional<std::string> content_range;
  std::unique_ptr<ByteSource> body;
};

class ModelFetcher {
 public:
  virtual ~ModelFetcher() = default;
  // GET `address` with no content coding; from `range_start` on when it is greater than 0.
  // Errors: model_download for a failed, refused or cancelled request; model_integrity for a
  // response with a content coding other than "identity".
  virtual expected<FetchedResponse, ErrorCode> fetch(const std::string& address,
                                                     std::uint64_t range_start,
                                                     const std::atomic<bool>& cancel) = 0;
};

}  // namespace corvane::model_store
