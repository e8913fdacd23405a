// The model store's HTTPS fetcher: the platform's HTTPS client (platform/https_client.hpp) with
// its failures as the model store's errors. Safe to share between threads.
#pragma once

#include <memory>

#include "model_store/fetcher.hpp"
#include "platform/https_client.hpp"

namespace corvane::model_store {

using HttpsOptions = platform::HttpsOptions;

// One GET as `ModelFetcher::fetch` describes it; without a client (a run that has none) every
// request fails as a download.
expected<FetchedResponse, ErrorCode> download_request(platform::HttpsClient* client,
                                                      const std::string& address,
                                                      std::uint64_t range_start,
                                                      const std::atomic<bool>& cancel,
                                                      const HttpsOptions& options);

class HttpsFetcher : public ModelFetcher {
 public:
  HttpsFetcher(std::shared_ptr<platform::HttpsClient> client, HttpsOptions options)
      : client_(std::move(client)), options_(std::move(options)) {}
  expected<FetchedResponse, ErrorCode> fetch(const std::string& address, std::uint64_t range_start,
                                             const std::atomic<bool>& cancel) override {
    return download_request(client_.get(), address, range_start, cancel, options_);
  }

 private:
  const std::shared_ptr<platform::HttpsClient> client_;
  HttpsOptions options_;
};

}  // namespace corvane::model_store
