// The program's HTTPS client: a GET whose body is pulled as it arrives. The model store downloads
// the speech model with it, the updater its manifest and packages; the platform holds the one a
// run uses (linux/curl_https_client.hpp on this system).
//
// HTTPS only, also after a redirection; the server's certificate is always verified, against the
// system trust store or a CA file the caller names (tests use their own CA). Each request drives
// its own private transfer on the calling thread: by default connection time-out 15 s, 30 s
// without data fails a wait, 1800 s for the whole request including its body; the cancel flag is
// tested at least every `cancel_poll` while waiting. An implementation is safe to call from any
// thread; a response and its body belong to the thread that made the request.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/expected.hpp"

namespace corvane::platform {

struct HttpsOptions {
  // Certificates of the authorities to trust instead of the system store.
  std::optional<std::filesystem::path> ca_file;
  std::chrono::milliseconds connect_timeout{15'000};
  std::chrono::milliseconds read_timeout{30'000};
  std::chrono::milliseconds overall_timeout{1'800'000};
  std::chrono::milliseconds cancel_poll{250};
};

enum class HttpsFailure {
  failed,   // refused, broken, timed out or cancelled
  encoded,  // the response has a content coding other than "identity"
};

// A response body, read as it arrives.
class HttpsBody {
 public:
  virtual ~HttpsBody() = default;
  // Reads at most `size` bytes into `buffer`: the count read, 0 at the end, or `failed` for a
  // broken, timed-out or cancelled transfer.
  virtual expected<std::size_t, HttpsFailure> read(char* buffer, std::size_t size) = 0;
};

struct HttpsResponse {
  std::uint16_t status = 0;
  // The exact body length when the response declares it (never for a chunked body).
  std::optional<std::uint64_t> content_length;
  // The "content-range" value when present and made only of visible ASCII and tabs.
  std::optional<std::string> content_range;
  std::unique_ptr<HttpsBody> body;
};

class HttpsClient {
 public:
  HttpsClient() = default;
  HttpsClient(const HttpsClient&) = delete;
  HttpsClient& operator=(const HttpsClient&) = delete;
  virtual ~HttpsClient();

  // GET `address` with no content coding, from `range_start` on when it is greater than 0;
  // answers once the final response head has arrived. `cancel` must outlive the response's body,
  // which tests it on every read.
  virtual expected<HttpsResponse, HttpsFailure> get(const std::string& address,
                                                    std::uint64_t range_start,
                                                    const std::atomic<bool>& cancel,
                                                    const HttpsOptions& options) = 0;
};

}  // namespace corvane::platform
