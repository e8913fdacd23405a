// The model store's HTTPS fetcher: the program's HTTPS client (platform/https_get.hpp) with its
// failures as the model store's errors. Safe to share between threads.
#pragma once

#include "model_store/fetcher.hpp"
#include "platform/https_get.hpp"

namespace corvane::model_store {

using HttpsOptions = platform::HttpsOptions;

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
