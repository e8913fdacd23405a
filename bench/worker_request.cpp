// Helper of bench/worker-request.sh: writes a maximum-size request line, and times the decoding
// of such a line.
//
//   worker-request-bench line FILE     writes one request of 14,400,000 samples and a line feed
//   worker-request-bench decode FILE   decodes the line in FILE several times; prints the median
//                                      milliseconds of one decode (the copy it decodes excluded)
#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "UltraProtocol/Protocol.hpp"
#include "base/base64.hpp"

namespace {

using corvane::worker::WorkerRequest;

int write_line(const char* path) {
  static_assert(std::endian::native == std::endian::little);
  std::vector<float> samples(WorkerRequest::maximumSamples);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = 0.5f * std::sin(static_cast<float>(i) * 0.0575f);  // 146 Hz at 16 kHz
  }
  std::string line;
  line.reserve(WorkerRequest::maximumLineBytes + 1);
  line.append(R"({"id":1,"samples":")");
  corvane::base64::append_encoded(
      line, std::string_view(reinterpret_cast<const char*>(samples.data()), samples.size() * 4));
  line.append(R"(","locale":null})").push_back('\n');
  std::ofstream out(path, std::ios::binary);
  out.write(line.data(), static_cast<std::streamsize>(line.size()));
  return out ? 0 : 1;
}

int time_decode(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!line.empty() && line.back() == '\n') line.pop_back();
  std::vector<double> times;
  for (int run = 0; run < 7; ++run) {
    std::string copy = line;
    const auto start = std::chrono::steady_clock::now();
    auto request = WorkerRequest::decode(std::move(copy), 0);
    const auto end = std::chrono::steady_clock::now();
    if (!request || request->samples.size() != WorkerRequest::maximumSamples) {
      std::fprintf(stderr, "the request did not decode\n");
      return 1;
    }
    times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::sort(times.begin(), times.end());
  std::printf("%.1f\n", times[times.size() / 2]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "line") return write_line(argv[2]);
  if (argc == 3 && std::string_view(argv[1]) == "decode") return time_decode(argv[2]);
  std::fprintf(stderr, "usage: worker-request-bench line|decode FILE\n");
  return 2;
}
