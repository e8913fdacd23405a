/*
 * Defines the client interface's virtual destructor out of line, with the default body.
 */
#include "platform/https_client.hpp"

namespace corvane::platform {

HttpsClient::~HttpsClient() = default;

}  // namespace corvane::platform
