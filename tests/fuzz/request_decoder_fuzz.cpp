// The worker's request decoder: the single reading the worker's loop uses agrees with the two
// separate readings (decode and the error reply's id), and an accepted request keeps the
// protocol's bounds. The first byte picks the id of the last accepted request.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "UltraProtocol/Protocol.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using corvane::worker::WorkerRequest;
  if (size == 0) return 0;
  constexpr std::int64_t kAfter[] = {0, 1, 41, WorkerRequest::maximumID};
  const std::int64_t after = kAfter[data[0] & 3];
  const std::string line(reinterpret_cast<const char*>(data) + 1, size - 1);

  const auto decoded = WorkerRequest::decodeLine(line, after);
  const auto separate = WorkerRequest::decode(line, after);
  FUZZ_CHECK(decoded.responseID == WorkerRequest::responseID(line));
  FUZZ_CHECK(decoded.request.has_value() == separate.has_value());
  if (!separate) {
    FUZZ_CHECK(decoded.request.error() == separate.error());
    return 0;
  }
  const WorkerRequest& request = *decoded.request;
  FUZZ_CHECK(request == *separate);
  FUZZ_CHECK(request.id > after && request.id <= WorkerRequest::maximumID);
  FUZZ_CHECK(decoded.responseID == request.id);
  FUZZ_CHECK(request.samples.size() <= WorkerRequest::maximumSamples);
  for (std::size_t i = 0; i < request.samples.size(); ++i) {
    FUZZ_CHECK(std::isfinite(request.samples[i]));
  }
  FUZZ_CHECK(!request.locale || request.locale->size() <= WorkerRequest::maximumLocaleBytes);
  return 0;
}
