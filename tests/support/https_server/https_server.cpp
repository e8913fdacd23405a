/*
 * Builds a throwaway certificate chain and runs a loopback TLS server that can be told to break
 * its answers. The constructor makes the keys, writes the CA certificate, binds a port and starts
 * the accepting thread, which gives each connection its own thread. That thread reads one request,
 * logs it, takes a queued misbehaviour and a copy of the file, and shapes the response from both.
 * Registered files, queued misbehaviours, the log and the open descriptors sit behind one mutex,
 * so tests can change them while requests run. The destructor wakes the blocked threads and joins
 * them before the TLS context goes.
 */
#include "https_server/https_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace corvane::testing {
namespace {

// Prints OpenSSL's queued errors and aborts, so the set-up code has no failure paths to unwind.
[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "test https server: %s\n", what);
  ERR_print_errors_fp(stderr);
  std::abort();
}

EVP_PKEY* new_key() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!key) die("key generation failed");
  return key;
}

// OpenSSL resolves values such as "hash" and "keyid:always" from the subject and issuer in this
// context, so the certificate's public key must already be set. X509_add_ext stores a copy, which
// is why the extension is freed here.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext || X509_add_ext(cert, ext, -1) != 1) die("certificate extension failed");
  X509_EXTENSION_free(ext);
}

// A null `issuer` gives a self-signed CA; otherwise the result is a server certificate signed with
// `issuer_key`. The caller owns the result. Signing comes last because the signature covers every
// field set before it.
X509* new_certificate(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key,
                      long serial) {
  X509* cert = X509_new();
  // The version field counts from zero: 2 means X.509 v3, which extensions require.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // Starting an hour in the past tolerates small clock differences.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
  X509* signer = issuer ? issuer : cert;
  add_extension(cert, signer, NID_subject_key_identifier, "hash");
  if (!issuer) {
    add_extension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    // Copied from the issuer's subject key identifier, which the CA received when it went through
    // this same function.
    add_extension(cert, signer, NID_authority_key_identifier, "keyid:always");
    add_extension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert, signer, NID_key_usage, "critical,digitalSignature");
    add_extension(cert, signer, NID_ext_key_usage, "serverAuth");
    // Clients match the host against these names, and base_url() uses the IP form.
    add_extension(cert, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  }
  if (X509_sign(cert, issuer_key ? issuer_key : key, EVP_sha256()) == 0) die("signing failed");
  return cert;
}

std::string lowercase(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return s;
}

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  const auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    case 416:
      return "Range Not Satisfiable";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

}  // namespace

struct TestHttpsServer::Tls {
  SSL_CTX* ctx = nullptr;
  ~Tls() { SSL_CTX_free(ctx); }
};

// Folds the seed into a 64-bit state, then steps it with xorshift and keeps the top byte of each
// step. `size` only sets where it stops, so a shorter result is a prefix of a longer one with the
// same seed.
std::string deterministic_bytes(const std::string& seed, std::size_t size) {
  std::uint64_t state = 1469598103934665603ULL;
  for (char c : seed) state = (state ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    out[i] = static_cast<char>(state >> 56);
  }
  return out;
}

TestHttpsServer::TestHttpsServer() : tls_(std::make_unique<Tls>()) {
  // A client that goes away mid-response must not end the test program.
  ::signal(SIGPIPE, SIG_IGN);

  // mkdtemp fills in the X characters in place, so this must be a writable array.
  char pattern[] = "/tmp/corvane-https-XXXXXX";
  if (!::mkdtemp(pattern)) die("no temporary directory");
  dir_ = pattern;
  ca_file_ = dir_ / "ca.pem";

  EVP_PKEY* ca_key = new_key();
  X509* ca = new_certificate(ca_key, "Corvane Test CA", nullptr, nullptr, 1);
  EVP_PKEY* server_key = new_key();
  X509* server = new_certificate(server_key, "127.0.0.1", ca, ca_key, 2);
  FILE* f = std::fopen(ca_file_.c_str(), "w");
  if (!f || PEM_write_X509(f, ca) != 1) die("cannot write the CA file");
  std::fclose(f);

  tls_->ctx = SSL_CTX_new(TLS_server_method());
  if (!tls_->ctx || SSL_CTX_use_certificate(tls_->ctx, server) != 1 ||
      SSL_CTX_use_PrivateKey(tls_->ctx, server_key) != 1) {
    die("TLS context failed");
  }
  // The context holds its own references to the server certificate and key, so these handles can
  // go.
  X509_free(ca);
  X509_free(server);
  EVP_PKEY_free(ca_key);
  EVP_PKEY_free(server_key);

  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port; getsockname reads it back below.
  addr.sin_port = 0;
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 64) != 0) {
    die("cannot listen on 127.0.0.1");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, since the loop uses the listening socket and the TLS context at once.
  acceptor_ = std::thread([this] { accept_loop(); });
}

TestHttpsServer::~TestHttpsServer() {
  {
    MutexLock lock(mutex_);
    // Set before the sockets are shut down, so a thread woken by that finds the flag already true.
    // The descriptors are only shut down here; each connection's thread still closes its own.
    stopping_ = true;
    for (int fd : open_connections_) ::shutdown(fd, SHUT_RDWR);
  }
  stop_cv_.notify_all();
  ::shutdown(listen_fd_, SHUT_RDWR);
  acceptor_.join();
  ::close(listen_fd_);
  std::vector<std::thread> connections;
  {
    // Once the acceptor is joined no thread can be added. The joins run without the lock because a
    // finishing connection needs it to remove its descriptor.
    MutexLock lock(mutex_);
    connections.swap(connections_);
  }
  for (auto& t : connections) t.join();
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string TestHttpsServer::base_url() const {
  return "https://127.0.0.1:" + std::to_string(port_);
}

void TestHttpsServer::put(const std::string& path, std::string bytes) {
  MutexLock lock(mutex_);
  files_[path] = std::move(bytes);
}

void TestHttpsServer::misbehave(const std::string& path, Misbehaviour misbehaviour) {
  MutexLock lock(mutex_);
  misbehaviours_[path].push_back(std::move(misbehaviour));
}

std::vector<LoggedRequest> TestHttpsServer::requests() const {
  MutexLock lock(mutex_);
  return log_;
}

std::size_t TestHttpsServer::request_count(const std::string& path) const {
  MutexLock lock(mutex_);
  std::size_t n = 0;
  for (const auto& r : log_) n += r.path == path;
  return n;
}

void TestHttpsServer::clear_log() {
  MutexLock lock(mutex_);
  log_.clear();
}

bool TestHttpsServer::pause_for(std::chrono::milliseconds d) {
  MutexLock lock(mutex_);
  // The wait yields the predicate's value, true when stopping, so the negation reports a pause
  // that ran its full length.
  return !lock.wait_for(stop_cv_, d, [this]() REQUIRES(mutex_) { return stopping_; });
}

void TestHttpsServer::accept_loop() {
  for (;;) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    // Checking the flag and registering the descriptor under one lock leaves no gap: a connection
    // is either closed here or in the set that the destructor shuts down.
    MutexLock lock(mutex_);
    if (stopping_) {
      if (fd >= 0) ::close(fd);
      return;
    }
    if (fd < 0) continue;
    open_connections_.insert(fd);
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

void TestHttpsServer::serve(int fd) {
  timeval timeout{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  SSL* ssl = SSL_new(tls_->ctx);
  SSL_set_fd(ssl, fd);
  auto finish = [&](bool orderly) {
    if (orderly) SSL_shutdown(ssl);
    SSL_free(ssl);
    {
      MutexLock lock(mutex_);
      // Removed before the close, because the kernel may hand the same number to a new connection
      // as soon as it is free.
      open_connections_.erase(fd);
    }
    ::close(fd);
  };
  if (SSL_accept(ssl) != 1) return finish(false);

  std::string head;
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    const int n = SSL_read(ssl, buf, sizeof buf);
    if (n <= 0) return finish(false);
    head.append(buf, static_cast<std::size_t>(n));
  }
  LoggedRequest request;
  {
    std::size_t line_end = head.find("\r\n");
    const std::string first = head.substr(0, line_end);
    const auto sp1 = first.find(' ');
    const auto sp2 = first.find(' ', sp1 + 1);
    request.method = first.substr(0, sp1);
    request.path = first.substr(sp1 + 1, sp2 - sp1 - 1);
    std::size_t pos = line_end + 2;
    while (pos < head.size()) {
      const auto end = head.find("\r\n", pos);
      if (end == std::string::npos || end == pos) break;
      const std::string line = head.substr(pos, end - pos);
      const auto colon = line.find(':');
      if (colon != std::string::npos) {
        // A repeated header keeps its last value.
        request.headers[lowercase(trim(line.substr(0, colon)))] = trim(line.substr(colon + 1));
      }
      pos = end + 2;
    }
  }

  Misbehaviour m;
  std::optional<std::string> content;
  {
    // Logging and taking the misbehaviour under one lock keeps both in the same order for a path.
    // The content is copied, so a later put() does not affect this response.
    MutexLock lock(mutex_);
    log_.push_back(request);
    auto queued = misbehaviours_.find(request.path);
    if (queued != misbehaviours_.end() && !queued->second.empty()) {
      m = queued->second.front();
      queued->second.pop_front();
    }
    auto file = files_.find(request.path);
    if (file != files_.end()) content = file->second;
  }

  if (m.stall_before_head.count() > 0 && !pause_for(m.stall_before_head)) return finish(false);

  int status = 200;
  std::string body;
  std::vector<std::string> headers;
  // A redirect wins even when no file is registered for the path.
  if (m.redirect_to) {
    status = 302;
    headers.push_back("Location: " + *m.redirect_to);
  } else if (!content) {
    status = 404;
    body = "not found\n";
  } else {
    std::uint64_t start = 0;
    auto range = request.headers.find("range");
    // Only open-ended ranges count; "bytes=0-99" gets the whole file. For a 1000-byte file,
    // "bytes=100-" gives 206, "bytes 100-999/1000" and 900 bytes, while a start of 1000 gives 416
    // with no body.
    if (range != request.headers.end() && !m.ignore_range && range->second.starts_with("bytes=") &&
        range->second.ends_with("-")) {
      start = std::strtoull(range->second.c_str() + 6, nullptr, 10);
      if (start >= content->size()) {
        status = 416;
      } else {
        status = 206;
        headers.push_back("Content-Range: bytes " + std::to_string(start) + "-" +
                          std::to_string(content->size() - 1) + "/" +
                          std::to_string(content->size()));
      }
    }
    if (status != 416) body = content->substr(start);
  }
  if (m.content_range || m.omit_content_range) {
    std::erase_if(headers, [](const std::string& h) { return h.starts_with("Content-Range:"); });
    if (m.content_range) headers.push_back("Content-Range: " + *m.content_range);
  }
  if (m.status) status = *m.status;
  if (m.content_encoding) headers.push_back("Content-Encoding: " + *m.content_encoding);
  // Taken before `body_delta` applies, so the header and the bytes sent can disagree: a 900-byte
  // body with a length delta of 10 and a body delta of -100 declares 910 and sends 800.
  const auto declared = static_cast<std::int64_t>(body.size()) + m.declared_length_delta;
  if (m.body_delta < 0) {
    body.resize(body.size() - std::min<std::size_t>(body.size(), -m.body_delta));
  } else if (m.body_delta > 0) {
    body += deterministic_bytes("extra", static_cast<std::size_t>(m.body_delta));
  }
  if (!m.omit_content_length) headers.push_back("Content-Length: " + std::to_string(declared));

  std::string response = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
  for (const auto& h : headers) response += h + "\r\n";
  response += "Connection: close\r\n\r\n";
  if (SSL_write(ssl, response.data(), static_cast<int>(response.size())) <= 0) {
    return finish(false);
  }

  std::uint64_t sent = 0;
  const std::uint64_t limit = m.drop_after.value_or(body.size());
  while (sent < body.size()) {
    if (sent >= limit) return finish(false);
    std::uint64_t n = std::min<std::uint64_t>(body.size() - sent, 16384);
    n = std::min(n, limit - sent);
    // Shortens the write so that `sent` lands exactly on `stall_after`; the equality test below
    // relies on it. With `stall_after` 20000 the writes are 16384 and then 3616 bytes.
    if (m.stall_after && sent < *m.stall_after) n = std::min(n, *m.stall_after - sent);
    if (SSL_write(ssl, body.data() + sent, static_cast<int>(n)) <= 0) return finish(false);
    sent += n;
    if (m.stall_after && sent == *m.stall_after && !pause_for(m.stall_for)) return finish(false);
  }
  // Catches a drop point equal to the body's length, where the loop ends before its own check. A
  // drop point beyond the body leaves the close orderly.
  if (m.drop_after && sent >= *m.drop_after) return finish(false);
  finish(true);
}

}  // namespace corvane::testing
