/*
 * Carries out one GET through the platform client and repackages the answer for the model store.
 * The response head is copied into a FetchedResponse, and the body is wrapped in a ByteSource that
 * the caller pulls from afterwards, so a failure can still surface after the request itself has
 * succeeded.
 */
#include "model_store/https_fetcher.hpp"

#include <utility>

namespace corvane::model_store {
namespace {

// The model store's reading of a response body: any failed read is a failed download.
class HttpsBodySource : public ByteSource {
 public:
  explicit HttpsBodySource(std::unique_ptr<platform::HttpsBody> body) : body_(std::move(body)) {}
  // The count passes through unchanged, including the 0 that marks the end.
  expected<std::size_t, ErrorCode> read(char* buffer, std::size_t size) override {
    auto n = body_->read(buffer, size);
    if (!n) return unexpected(ErrorCode::model_download);
    return *n;
  }

 private:
  std::unique_ptr<platform::HttpsBody> body_;
};

}  // namespace

expected<FetchedResponse, ErrorCode> download_request(platform::HttpsClient* client,
                                                      const std::string& address,
                                                      std::uint64_t range_start,
                                                      const std::atomic<bool>& cancel,
                                                      const HttpsOptions& options) {
  if (!client) return unexpected(ErrorCode::model_download);
  auto response = client->get(address, range_start, cancel, options);
  if (!response) {
    return unexpected(response.error() == platform::HttpsFailure::encoded
                          ? ErrorCode::model_integrity
                          : ErrorCode::model_download);
  }
  FetchedResponse out;
  // The status is passed on unjudged; the caller has to check it before using the body.
  out.status = response->status;
  out.content_length = response->content_length;
  out.content_range = std::move(response->content_range);
  out.body = std::make_unique<HttpsBodySource>(std::move(response->body));
  return out;
}

}  // namespace corvane::model_store
