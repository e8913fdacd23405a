// One command call's answer, and the handler's hold on the call until it has answered.
//
// An answer is either success with the result's JSON text or an error with a JSON value (always a
// JSON string here: an error code's name or one of the dispatch's failure texts). It goes out
// through the shell's reply handle, which answers once and ignores later answers; before it does,
// the text is made valid UTF-8, so that no byte sequence from outside the process reaches a page
// broken.
//
// `PendingReply` is the handler's own, move-only hold on a call it took: if it is destroyed before
// the call was answered (a body that threw, a task that never ran), it answers busy, so every
// taken call is answered exactly once. Both may be used from any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "error.hpp"
#include "platform/web_windows.hpp"

namespace corvane::bindings {

struct Answer {
  bool ok = false;
  std::string json;

  static Answer success(std::string result_json) { return {true, std::move(result_json)}; }
  // An error whose value is `text` as a JSON string.
  static Answer error_text(std::string_view text);
  static Answer error_code(ErrorCode code);
  bool operator==(const Answer&) const = default;
};

// Hands `answer` to the page unless the call was answered already; true when it went out.
bool send_answer(platform::Reply& reply, Answer answer);

class PendingReply {
 public:
  explicit PendingReply(platform::ReplyHandle reply) : reply_(std::move(reply)) {}
  PendingReply(PendingReply&& other) noexcept : reply_(std::move(other.reply_)) {}
  PendingReply& operator=(PendingReply&&) = delete;
  PendingReply(const PendingReply&) = delete;
  ~PendingReply();

  void answer(Answer answer);

 private:
  platform::ReplyHandle reply_;
};

}  // namespace corvane::bindings
