// A scripted speech runtime for test builds of the worker (zarqo-ultra-worker-scripted): the
// whole worker program with a model whose every behaviour comes from the environment, so that
// process tests of the worker, engine tests of the application and benchmarks can run it.
//
// Knobs (environment variables, read when the model is loaded):
//
//   CORVANE_SCRIPTED_LOAD        Actions run while the model loads, separated by ";".
//                                Besides the common actions below: "fail" makes the load fail
//                                (the worker answers "model_load_failed"), "rate HZ" sets the
//                                sample rate the model reports (default 16000; any other rate
//                                makes the worker refuse the model).
//   CORVANE_SCRIPTED_STEPS       What each call of the model does: one step per line (lines
//                                separated by a line feed). Call k runs step k; once the steps
//                                are used up the last one repeats. Unset or empty: every call
//                                answers the empty text. A step is actions separated by ";".
//   CORVANE_SCRIPTED_STEPS_FILE  A file holding the steps, one per line; it wins over
//                                CORVANE_SCRIPTED_STEPS.
//
// Actions (a word, a space, an argument; white space before an action is ignored):
//   text TEXT     The transcript of this call. It must be the last action of a step and takes
//                 the rest of the line, ";" included. Without it the transcript is empty.
//   stdout TEXT   Prints TEXT and a line feed on standard output (through C stdio, flushed),
//                 as a chatty library would; the worker must keep it off its reply channel.
//   stderr TEXT   The same on standard error.
//   sleep MS      Sleeps MS milliseconds (a slow model, or one that hangs).
//   throw TEXT    Throws std::runtime_error(TEXT) (a model failure: "inference_failed").
//   refuse TEXT   The call answers the error TEXT instead of a transcript (the runtime refuses
//                 the request: "inference_failed", TEXT among the worker's diagnostics).
//   exit STATUS   Ends the process at once with _exit(STATUS) (a crashing worker).
// In "text", "stdout" and "stderr" these placeholders are replaced: {call} the number of this
// model call in the process (1, 2, ...), {count} the number of samples, {first} and {last} the
// first and last sample (bfloat16 values as "%g"; empty without samples).
//
// A script that cannot be parsed makes the load fail, with the reason on standard error.
// A request without samples never reaches the model, so it runs no step.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"

namespace corvane::worker::scripted {

struct Action {
  enum class Kind { text, stdout_line, stderr_line, sleep, throw_error, refuse, exit, fail, rate };
  Kind kind;
  std::string argument;
  long number = 0;  // sleep, exit, rate
};

// Parses one step (or the load actions when `loading`, which allows "fail" and "rate" and
// forbids "text").
expected<std::vector<Action>, std::string> parse_actions(std::string_view step, bool loading);

}  // namespace corvane::worker::scripted
