#include "ultra_speech/worker_link.hpp"

#include <pthread.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <system_error>
#include <thread>

#include "base/threads.hpp"
#include "store/private_files.hpp"
#include "ultra_speech/reply_reader.hpp"

namespace corvane::ultra_speech {
namespace {

// Writes all of `bytes`; a SIGPIPE that a write to a closed pipe raised for this thread is taken
// off its pending set, so it never reaches the process.
bool write_to_worker(int fd, std::string_view bytes) {
  if (store::write_all(fd, bytes)) return true;
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  const timespec no_wait{0, 0};
  while (::sigtimedwait(&pipe_signal, nullptr, &no_wait) == SIGPIPE) {
  }
  return false;
}

// Closing a channel is how its end is dropped: the engine then finds the reply channel closed
// after the last message, and a request it still sends is refused.
void finish(WorkerLink& link) {
  link.from_worker.reset();
  link.replies->close();
  link.requests->close();
  link.replies.reset();
  link.requests.reset();
  link.to_worker.reset();
}

}  // namespace

void worker_io_loop(WorkerLink link) {
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  {
    ReplyReader reader(link.from_worker.get());
    ReplyMessage message = reader.read_response();
    bool go_on = message.has_value();
    if (link.replies->send(std::move(message)) && go_on) {
      for (;;) {
        std::string request;
        auto status = RequestChannel::Status::timeout;
        while (status == RequestChannel::Status::timeout) {
          status = link.requests->receive_for(std::chrono::hours(24), &request);
        }
        if (status == RequestChannel::Status::closed) break;
        if (!write_to_worker(link.to_worker.get(), request) ||
            !write_to_worker(link.to_worker.get(), "\n")) {
          link.replies->send(unexpected(ErrorCode::inference_failed));
          break;
        }
        request = std::string();  // the request text can be tens of megabytes
        message = reader.read_response();
        go_on = message.has_value();
        if (!link.replies->send(std::move(message)) || !go_on) break;
      }
    }
  }
  finish(link);
}

std::optional<std::jthread> start_worker_link(WorkerLink link) {
  auto shared = std::make_shared<WorkerLink>(std::move(link));
  try {
    return threads::start_named_thread("", [shared] { worker_io_loop(std::move(*shared)); });
  } catch (const std::system_error&) {
    finish(*shared);
    return std::nullopt;
  }
}

}  // namespace corvane::ultra_speech
