// This system's HTTPS client (platform/https_client.hpp) over libcurl: each request drives a
// private multi handle on the calling thread, and a body that the reader has not taken pauses
// the transfer, so at most one network chunk is buffered whatever the size of the file.
#pragma once

#include "platform/https_client.hpp"

namespace corvane::platform {

class CurlHttpsClient final : public HttpsClient {
 public:
  expected<HttpsResponse, HttpsFailure> get(const std::string& address, std::uint64_t range_start,
                                            const std::atomic<bool>& cancel,
                                            const HttpsOptions& options) override;
};

}  // namespace corvane::platform
