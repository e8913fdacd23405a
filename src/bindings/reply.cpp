/*
 * Turns outcomes into JSON values and sends them through the shell's handle, with send_answer as
 * the one way out for explicit answers and the busy fallback alike.
 */
#include "bindings/reply.hpp"

#include "base/json_writer.hpp"
#include "unicode/utf8.hpp"

namespace corvane::bindings {

Answer Answer::error_text(std::string_view text) { return {false, json::to_text(text)}; }

Answer Answer::error_code(ErrorCode code) { return {false, json::to_text(code)}; }

bool send_answer(platform::Reply& reply, Answer answer) {
  if (!unicode::is_valid_utf8(answer.json)) answer.json = unicode::to_valid_utf8(answer.json);
  return answer.ok ? reply.succeed(std::move(answer.json)) : reply.fail(std::move(answer.json));
}

// Runs after a normal answer too; the busy sent then has no effect, because the handle takes only
// the first answer.
PendingReply::~PendingReply() {
  if (reply_) send_answer(*reply_, Answer::error_code(ErrorCode::busy));
}

void PendingReply::answer(Answer answer) {
  if (reply_) send_answer(*reply_, std::move(answer));
}

}  // namespace corvane::bindings
