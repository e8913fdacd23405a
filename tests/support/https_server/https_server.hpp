// A small HTTPS server for tests of the model download.
//
// It makes its own certificate authority and a server certificate for 127.0.0.1 at start (the
// CA certificate is written to a file for the client to trust), listens on an ephemeral port of
// 127.0.0.1 and serves the bytes registered for a path, honouring "Range: bytes=N-" with a 206.
// Each request can be told to misbehave (`misbehave`): the next request for a path takes the
// next queued misbehaviour. Every request is logged with its path and headers. One connection
// per request ("Connection: close"). Safe to use from any thread; not copyable.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/mutex.hpp"

namespace corvane::testing {

struct Misbehaviour {
  // Answer with this status instead (the body stays the file's, so a 206 can be forced).
  std::optional<int> status{};
  // Answer a range request with the whole file and a 200.
  bool ignore_range = false;
  // Replace or drop the content range of a 206.
  std::optional<std::string> content_range{};
  bool omit_content_range = false;
  std::optional<std::string> content_encoding{};
  // Send no Content-Length (the body then ends when the connection closes).
  bool omit_content_length = false;
  // Declared Content-Length minus the length of the body that would normally be sent.
  std::int64_t declared_length_delta = 0;
  // Bytes taken from (negative) or added to (positive) the body.
  std::int64_t body_delta = 0;
  // Close the connection abruptly after this many body bytes.
  std::optional<std::uint64_t> drop_after{};
  // Wait this long before the response head.
  std::chrono::milliseconds stall_before_head{0};
  // Wait `stall_for` after this many body bytes.
  std::optional<std::uint64_t> stall_after{};
  std::chrono::milliseconds stall_for{0};
  // Answer 302 with this Location.
  std::optional<std::string> redirect_to{};
};

struct LoggedRequest {
  std::string method;
  std::string path;
  // Header names in lower case.
  std::map<std::string, std::string> headers;
};

class TestHttpsServer {
 public:
  TestHttpsServer();
  ~TestHttpsServer();
  TestHttpsServer(const TestHttpsServer&) = delete;
  TestHttpsServer& operator=(const TestHttpsServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "https://127.0.0.1:<port>"
  std::string base_url() const;
  const std::filesystem::path& ca_file() const { return ca_file_; }

  void put(const std::string& path, std::string bytes);
  // Queues a misbehaviour for the next request of `path`.
  void misbehave(const std::string& path, Misbehaviour misbehaviour);
  std::vector<LoggedRequest> requests() const;
  std::size_t request_count(const std::string& path) const;
  void clear_log();

 private:
  struct Tls;
  void accept_loop();
  void serve(int fd);
  // Waits up to `d` unless the server stops; false when it stopped.
  bool pause_for(std::chrono::milliseconds d);

  std::unique_ptr<Tls> tls_;
  std::filesystem::path dir_;
  std::filesystem::path ca_file_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;

  mutable Mutex mutex_;
  std::condition_variable stop_cv_;
  bool stopping_ GUARDED_BY(mutex_) = false;
  std::map<std::string, std::string> files_ GUARDED_BY(mutex_);
  std::map<std::string, std::deque<Misbehaviour>> misbehaviours_ GUARDED_BY(mutex_);
  std::vector<LoggedRequest> log_ GUARDED_BY(mutex_);
  std::set<int> open_connections_ GUARDED_BY(mutex_);
  std::vector<std::thread> connections_ GUARDED_BY(mutex_);
  std::thread acceptor_;
};

// `size` bytes that depend only on `seed` and `size`.
std::string deterministic_bytes(const std::string& seed, std::size_t size);

}  // namespace corvane::testing
