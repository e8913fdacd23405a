// The link thread of one speech worker process: the only code that touches the worker's pipes.
//
// The engine hands request texts to the thread through a request channel and gets each reply,
// already parsed, through a reply channel. The thread first reads the worker's ready line (or its
// start-up failure line) and hands it on; then, for every request text, it writes the text and a
// line feed to the worker's input and hands on the one reply that follows. It ends at the first
// of: a reply that is an error or cannot be delivered (the engine closed the reply channel), a
// closed request channel, a failed write. Ending, it closes the worker's output, closes both
// channels (the engine sees the reply channel closed after the last message, and a request sent
// afterwards is refused) and closes the worker's input, so that a worker still running sees the
// end of its input and exits.
//
// Every failure of the pipes or of the reply's form becomes inference_failed. A write to a worker
// that has exited fails with a broken pipe instead of raising SIGPIPE: the thread blocks SIGPIPE
// for itself and discards the one its failed write raised, whatever the process does with it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/clock.hpp"
#include "base/unique_fd.hpp"
#include "ultra_speech/response.hpp"

namespace corvane::ultra_speech {

using RequestChannel = Mailbox<std::string>;
using ReplyChannel = Mailbox<ReplyMessage>;

// What the thread owns from its start.
struct WorkerLink {
  std::shared_ptr<ReplyChannel> replies;     // the thread sends on it and closes it at the end
  std::shared_ptr<RequestChannel> requests;  // the thread receives from it
  UniqueFd from_worker;                      // read end of the worker's standard output
  UniqueFd to_worker;                        // write end of the worker's standard input
};

// The thread's body.
void worker_io_loop(WorkerLink link);

// Starts the thread (unnamed, default stack); the caller owns it and joins it once the worker
// has ended and the request channel is closed, which ends it without waiting. None when no
// thread could be started; then the link has been finished as the thread would have finished it.
std::optional<std::jthread> start_worker_link(WorkerLink link);

}  // namespace corvane::ultra_speech
