// The model store's HTTPS fetcher, over libcurl.
//
// HTTPS only, also after a redirection; the server's certificate is always verified, against the
// system trust store or a CA file the caller names (tests use their own CA). Each request drives
// its own private transfer on the calling thread: connection time-out 15 s, 30 s without data
// fails a wait, 1800 s for the whole request including its body; the cancel flag is tested at
// least every 250 ms while waiting. Safe to share between threads.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

#include "model_store/fetcher.hpp"

namespace corvane::model_store {

struct HttpsOptions {
  // Certificates of the authorities to trust instead of the system store.
  std::optional<std::filesystem::path> ca_file;
  std::chrono::milliseconds connect_timeout{15'000};
  std::chrono::milliseconds read_timeout{30'000};
  std::chrono::milliseconds overall_timeout{1'800'000};
  std::chrono::milliseconds cancel_poll{250};
};

// One GET as `ModelFetcher::fetch` describes it.
expected<FetchedResponse, ErrorCode> download_request(const std::string& address,
                                                      std::uint64_t range_start,
                                                      const std::atomic<bool>& cancel,
                                                      const HttpsOptions& options);

class HttpsFetcher : public ModelFetcher {
 public:
  explicit HttpsFetcher(HttpsOptions options = {}) : options_(std::move(options)) {}
  expected<FetchedResponse, ErrorCode> fetch(const std::string& address, std::uint64_t range_start,
                                             const std::atomic<bool>& cancel) override {
    return download_request(address, range_start, cancel, options_);
  }

 private:
  HttpsOptions options_;
};

}  // namespace corvane::model_store
