/*
 * Performs one HTTPS GET per call and hands the response to the caller with a body still to be
 * read. get() starts a transfer and drives it to the final response head; each later read() drives
 * it further, so the network only moves inside these calls. libcurl's callbacks run within them
 * and leave headers and one body chunk in the transfer object, which becomes the response's body.
 */
#include "platform/linux/curl_https_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::platform {
namespace {

using Clock = std::chrono::steady_clock;

// libcurl's global set-up has to be finished before other calls; call_once makes concurrent first
// requests wait for it.
void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Header names compare in lower case; only A-Z change.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Line ends are stripped at the back because header lines arrive with them. The result is a view
// into the caller's buffer.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

bool visible_ascii_or_tab(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 32 && b <= 126);
  });
}

// UINT64_MAX has 20 digits, so anything longer is refused, leading zeros included. Signs, blanks
// and empty input give no value.
std::optional<std::uint64_t> parse_decimal(std::string_view s) {
  if (s.empty() || s.size() > 20) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so value never wraps: after 1844674407370955161 a digit 5 passes
    // and gives UINT64_MAX, while a digit 6 lowers the limit to 1844674407370955160 and is
    // refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// One GET driven by a private multi handle on the calling thread. The body is pulled: when the
// reader has not taken the last network chunk yet, the transfer is paused, so at most one chunk
// is buffered whatever the size of the file.
class CurlTransfer : public HttpsBody {
 public:
  // The cancel flag is kept by reference and must outlive the body; the options are copied.
  CurlTransfer(const std::atomic<bool>& cancel, const HttpsOptions& options)
      : cancel_(cancel), options_(options) {}

  ~CurlTransfer() override {
    // The easy handle leaves the multi handle before either is freed, and the header list goes
    // last because the easy handle refers to it. Each check allows for a start() that stopped
    // halfway.
    if (multi_ && easy_) curl_multi_remove_handle(multi_, easy_);
    if (easy_) curl_easy_cleanup(easy_);
    if (multi_) curl_multi_cleanup(multi_);
    if (request_headers_) curl_slist_free_all(request_headers_);
  }

  bool start(const std::string& address, std::uint64_t range_start) {
    global_init_once();
    multi_ = curl_multi_init();
    easy_ = curl_easy_init();
    if (!multi_ || !easy_) return false;
    request_headers_ = curl_slist_append(nullptr, "Accept-Encoding: identity");
    if (!request_headers_) return false;
    // A range_start of 100 sends "Range: bytes=100-", everything from byte 100 on; 0 asks for the
    // whole file without the header.
    if (range_start > 0) {
      const std::string range = "Range: bytes=" + std::to_string(range_start) + "-";
      // A failed append returns null and leaves the old list intact, so request_headers_ is
      // replaced only on success and the destructor can still free it.
      curl_slist* more = curl_slist_append(request_headers_, range.c_str());
      if (!more) return false;
      request_headers_ = more;
    }
    bool ok = true;
    // After the first refused option the rest are skipped. curl_easy_setopt is variadic, so
    // numbers must be passed as long, hence 1L and the casts.
    auto set = [&](CURLoption option, auto value) {
      ok = ok && curl_easy_setopt(easy_, option, value) == CURLE_OK;
    };
    set(CURLOPT_URL, address.c_str());
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, 10L);
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (options_.ca_file) set(CURLOPT_CAINFO, options_.ca_file->c_str());
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(options_.overall_timeout.count()));
    set(CURLOPT_HTTPHEADER, request_headers_);
    set(CURLOPT_HEADERFUNCTION, &CurlTransfer::on_header);
    set(CURLOPT_HEADERDATA, this);
    set(CURLOPT_WRITEFUNCTION, &CurlTransfer::on_body);
    set(CURLOPT_WRITEDATA, this);
    if (!ok) return false;
    // Adding the handle sends nothing yet; pump() does the work.
    return curl_multi_add_handle(multi_, easy_) == CURLM_OK;
  }

  // Drives the transfer until the final response head is in.
  bool await_head() {
    // pump() also returns true when the transfer ends, so an end without a complete head counts
    // only if the transfer succeeded.
    return pump([this] { return head_complete_; }) && (head_complete_ || transfer_ok());
  }

  // `self` owns this very object and moves into the result, which keeps the transfer alive for
  // later reads.
  HttpsResponse response(std::unique_ptr<HttpsBody> self) {
    HttpsResponse out;
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    out.status = static_cast<std::uint16_t>(status);
    bool chunked = false;
    for (const auto& [name, value] : headers_) {
      if (name == "content-length" && !out.content_length)
        out.content_length = parse_decimal(value);
      if (name == "transfer-encoding") chunked = true;
      if (name == "content-range" && !out.content_range && visible_ascii_or_tab(value)) {
        out.content_range = value;
      }
    }
    // With a transfer coding, Content-Length does not describe the body, so the length is reported
    // as unknown.
    if (chunked) out.content_length.reset();
    out.body = std::move(self);
    return out;
  }

  // True when the response names a content coding other than "identity".
  bool encoded() const {
    return std::any_of(headers_.begin(), headers_.end(), [](const auto& h) {
      return h.first == "content-encoding" && h.second != "identity";
    });
  }

  // Returns the bytes copied, possibly fewer than `size`. With a nonzero `size`, 0 means the body
  // ended successfully.
  expected<std::size_t, HttpsFailure> read(char* buffer, std::size_t size) override {
    if (cancel_.load(std::memory_order_acquire)) return unexpected(HttpsFailure::failed);
    if (pending_offset_ == pending_.size() && !done_) {
      pending_.clear();
      pending_offset_ = 0;
      if (paused_) {
        // Cleared before resuming, as curl_easy_pause may call on_body at once and that call may
        // pause again. The pending chunk is emptied first for the same reason: otherwise on_body
        // would refuse the new data.
        paused_ = false;
        if (curl_easy_pause(easy_, CURLPAUSE_CONT) != CURLE_OK) {
          return unexpected(HttpsFailure::failed);
        }
      }
      if (!pump([this] { return pending_offset_ < pending_.size(); })) {
        return unexpected(HttpsFailure::failed);
      }
    }
    if (pending_offset_ < pending_.size()) {
      const std::size_t n = std::min(size, pending_.size() - pending_offset_);
      std::memcpy(buffer, pending_.data() + pending_offset_, n);
      pending_offset_ += n;
      return n;
    }
    // Bytes already received are handed out first; only then does a broken transfer show as a
    // failure instead of a normal end.
    if (!transfer_ok()) return unexpected(HttpsFailure::failed);
    return std::size_t{0};
  }

 private:
  bool transfer_ok() const { return done_ && result_ == CURLE_OK; }

  // Runs the transfer until `ready()` or its end. False on a cancel, a stall longer than the
  // read time-out or a failure of the multi handle; the end of the transfer is true (the caller
  // looks at its result).
  bool pump(const std::function<bool()>& ready) {
    // The quiet time starts anew here, so a reader that is slow between two reads is not taken for
    // a stalled server.
    last_data_ = Clock::now();
    for (;;) {
      if (cancel_.load(std::memory_order_acquire)) return false;
      int running = 0;
      if (curl_multi_perform(multi_, &running) != CURLM_OK) return false;
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg == CURLMSG_DONE) {
          done_ = true;
          result_ = message->data.result;
        }
      }
      if (ready() || done_) return true;
      const auto quiet = Clock::now() - last_data_;
      if (quiet >= options_.read_timeout) return false;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(options_.read_timeout - quiet);
      // Sleeps no longer than the cancel poll or the time left: with 50 ms left and a poll of 100
      // ms it waits 50 ms. A remainder below 1 ms is cut to 0 and raised to 1, which avoids
      // spinning.
      const auto wait = std::max<std::chrono::milliseconds>(std::chrono::milliseconds(1),
                                                            std::min(options_.cancel_poll, left));
      if (curl_multi_poll(multi_, nullptr, 0, static_cast<int>(wait.count()), nullptr) !=
          CURLM_OK) {
        return false;
      }
    }
  }

  // Called for each header line; returning less than the full length would make libcurl abort the
  // transfer.
  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<CurlTransfer*>(user);
    const std::size_t length = size * count;
    self->last_data_ = Clock::now();
    std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
      self->headers_.clear();  // a new response: an interim or redirecting one came before
      return length;
    }
    if (trim(line).empty()) {
      long status = 0;
      curl_easy_getinfo(self->easy_, CURLINFO_RESPONSE_CODE, &status);
      // A blank line ends each head, not just the last one. A 302 with a Location is followed, so
      // its head is passed over; a 304 without one is final.
      const bool interim = status < 200;
      const bool redirecting = status >= 300 && status < 400 &&
                               std::any_of(self->headers_.begin(), self->headers_.end(),
                                           [](const auto& h) { return h.first == "location"; });
      if (!interim && !redirecting) self->head_complete_ = true;
      return length;
    }
    // Split at the first colon only, so a value may contain colons itself.
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      self->headers_.emplace_back(lower_ascii(trim(line.substr(0, colon))),
                                  std::string(trim(line.substr(colon + 1))));
    }
    return length;
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<CurlTransfer*>(user);
    const std::size_t length = size * count;
    self->head_complete_ = true;
    // An unread chunk is never overwritten. On a pause libcurl keeps the refused data and delivers
    // it again after read() resumes the transfer.
    if (self->pending_offset_ < self->pending_.size()) {
      self->paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    self->pending_.assign(data, length);
    self->pending_offset_ = 0;
    self->last_data_ = Clock::now();
    return length;
  }

  const std::atomic<bool>& cancel_;
  const HttpsOptions options_;
  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;
  curl_slist* request_headers_ = nullptr;
  std::vector<std::pair<std::string, std::string>> headers_;
  bool head_complete_ = false;
  bool done_ = false;
  CURLcode result_ = CURLE_OK;
  bool paused_ = false;
  std::string pending_;
  // Bytes of pending_ before this offset have been read; equality with its size means that nothing
  // is waiting.
  std::size_t pending_offset_ = 0;
  Clock::time_point last_data_ = Clock::now();
};

}  // namespace

expected<HttpsResponse, HttpsFailure> CurlHttpsClient::get(const std::string& address,
                                                           std::uint64_t range_start,
                                                           const std::atomic<bool>& cancel,
                                                           const HttpsOptions& options) {
  // The object stays at one heap address when ownership moves, which the callbacks' `this`
  // pointers depend on.
  auto transfer = std::make_unique<CurlTransfer>(cancel, options);
  if (!transfer->start(address, range_start)) return unexpected(HttpsFailure::failed);
  if (!transfer->await_head()) return unexpected(HttpsFailure::failed);
  if (transfer->encoded()) return unexpected(HttpsFailure::encoded);
  // Taken before the move, which empties `transfer` while the object lives on.
  CurlTransfer* raw = transfer.get();
  return raw->response(std::move(transfer));
}

}  // namespace corvane::platform
