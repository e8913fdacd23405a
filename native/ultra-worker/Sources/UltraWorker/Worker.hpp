// The speech worker program `zarqo-ultra-worker --model-dir <directory>`.
//
// It checks the model directory's configuration, loads the model once, writes the ready reply and
// then answers one request line after another from standard input on its reply channel, until
// the end of its input. It has one thread, no timers and no signal handlers: the application
// controls it by closing its input or killing it.
//
// Exit statuses: 0 at the end of input; 1 when the reply channel cannot be set up, after a wrong
// command line ("invalid_request"), after a failed start-up ("model_load_failed"), after a failed
// read of standard input, and when a failure reply cannot be written.
//
// Why a start-up failed, or why the runtime refused a request, goes to standard error as one
// line starting "zarqo-ultra-worker: "; the replies carry only the error code.
#pragma once

#include <functional>
#include <memory>

#include "platform/language_identifier.hpp"

namespace corvane::worker {

// Makes the language identifier of the requests without a locale; called once the model is up.
using LanguageIdentifierFactory = std::function<std::unique_ptr<platform::LanguageIdentifier>()>;

class UltraWorker {
 public:
  // The whole program with the identifier that the process's entry point picks; answers the
  // process's exit status.
  static int main(int argc, char** argv, const LanguageIdentifierFactory& make_identifier);
};

}  // namespace corvane::worker
