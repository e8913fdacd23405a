/*
 * Turns script text from the environment into lists of actions and plays them back in place of a
 * speech model. Loading parses the load actions and then the step lines before it runs any load
 * action, so a script error is reported before an action takes effect. The model keeps the parsed
 * steps and a call counter; each generate call picks one step, runs its actions in order and
 * returns the transcript or the refusal they left.
 */
#include "scripted_runtime.hpp"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "UltraModel/SpeechRuntime.hpp"

namespace corvane::worker {
namespace scripted {
namespace {

std::string_view trim_front(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

// The whole text must be one decimal number that fits a long: empty text, a leading space or plus
// sign, trailing characters and overflow all give nullopt.
std::optional<long> parse_number(std::string_view s) {
  long v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

expected<std::vector<Action>, std::string> parse_actions(std::string_view step, bool loading) {
  using Kind = Action::Kind;
  std::vector<Action> actions;
  step = trim_front(step);
  while (!step.empty()) {
    const std::size_t word_end = step.find_first_of(" ;");
    const std::string_view word = step.substr(0, word_end);
    // Handled before the split at ";" so that the transcript may contain semicolons.
    if (word == "text") {
      if (loading) return unexpected(std::string("\"text\" is not a load action"));
      const bool has_argument = word_end != std::string_view::npos && step[word_end] == ' ';
      actions.push_back({Kind::text, std::string(has_argument ? step.substr(word_end + 1) : "")});
      return actions;
    }
    // For "stdout hi; sleep 5" whole is "stdout hi", argument is "hi" and step moves on to "sleep
    // 5". A trailing ";" leaves step empty and ends the loop, but ";;" yields an empty word, which
    // is refused as unknown.
    const std::string_view whole = step.substr(0, step.find(';'));
    const std::string_view argument =
        word.size() < whole.size() ? whole.substr(word.size() + 1) : "";
    step = whole.size() < step.size() ? trim_front(step.substr(whole.size() + 1)) : "";

    Action action{Kind::text, std::string(argument)};
    if (word == "stdout") {
      action.kind = Kind::stdout_line;
    } else if (word == "stderr") {
      action.kind = Kind::stderr_line;
    } else if (word == "throw") {
      action.kind = Kind::throw_error;
    } else if (word == "refuse" && !loading) {
      // In the wrong mode this word, like "fail" and "rate", falls through to the unknown action
      // error.
      action.kind = Kind::refuse;
    } else if (word == "fail" && loading) {
      action.kind = Kind::fail;
    } else if (word == "sleep" || word == "exit" || (word == "rate" && loading)) {
      action.kind = word == "sleep" ? Kind::sleep : word == "exit" ? Kind::exit : Kind::rate;
      auto number = parse_number(argument);
      if (!number) return unexpected(std::string(word).append(" needs a number"));
      action.number = *number;
    } else {
      return unexpected(std::string("unknown action: ").append(word));
    }
    actions.push_back(std::move(action));
  }
  return actions;
}

namespace {

struct CallFacts {
  long call = 0;
  std::size_t count = 0;
  std::string first;
  std::string last;
};

// A bfloat16 is the upper half of a 32-bit float, so the shift restores it exactly: 0x3F80 becomes
// 0x3F800000, printed as "1".
std::string format_sample(std::uint16_t bfloat16) {
  char text[32];
  std::snprintf(text, sizeof text, "%g",
                static_cast<double>(std::bit_cast<float>(std::uint32_t{bfloat16} << 16)));
  return text;
}

// Scans once from left to right and never rescans inserted values. An unknown name keeps its
// brace: with call 2, "{x}{call}" gives "{x}2".
std::string expand(std::string_view text, const CallFacts& facts) {
  std::string out;
  while (!text.empty()) {
    const std::size_t open = text.find('{');
    out += text.substr(0, open);
    if (open == std::string_view::npos) break;
    text.remove_prefix(open);
    auto replace = [&](std::string_view name, const std::string& value) {
      if (!text.starts_with(name)) return false;
      out += value;
      text.remove_prefix(name.size());
      return true;
    };
    if (!replace("{call}", std::to_string(facts.call)) &&
        !replace("{count}", std::to_string(facts.count)) && !replace("{first}", facts.first) &&
        !replace("{last}", facts.last)) {
      out.push_back('{');
      text.remove_prefix(1);
    }
  }
  return out;
}

// Runs one action; a "text" action sets the transcript, a "refuse" action the refusal.
void run_action(const Action& action, const CallFacts& facts, std::string& transcript,
                std::optional<std::string>& refusal) {
  using Kind = Action::Kind;
  switch (action.kind) {
    case Kind::text:
      transcript = expand(action.argument, facts);
      break;
    case Kind::stdout_line:
      std::printf("%s\n", expand(action.argument, facts).c_str());
      // Flushed now because a later exit action uses _exit, which would drop buffered output.
      std::fflush(stdout);
      break;
    case Kind::stderr_line:
      std::fprintf(stderr, "%s\n", expand(action.argument, facts).c_str());
      break;
    case Kind::sleep:
      std::this_thread::sleep_for(std::chrono::milliseconds(action.number));
      break;
    case Kind::throw_error:
      // The text is used as written, without placeholders, and the rest of the step is skipped.
      throw std::runtime_error(action.argument);
    case Kind::refuse:
      // Only recorded here: later actions of the step still run, and the refusal then wins over
      // the transcript.
      refusal = action.argument;
      break;
    case Kind::exit:
      ::_exit(static_cast<int>(action.number));
    case Kind::fail:
    case Kind::rate:
      break;  // load actions, handled by the loader
  }
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

class ScriptedModel final : public SpeechModel {
 public:
  ScriptedModel(int rate, std::vector<std::vector<Action>> steps)
      : rate_(rate), steps_(std::move(steps)) {}

  int preprocessing_sample_rate() const override { return rate_; }

  expected<std::string, std::string> generate(std::span<const std::uint16_t> samples,
                                              const GenerationParameters&) override {
    CallFacts facts;
    // Counted before any action runs, so a call that throws still moves the next one to the
    // following step.
    facts.call = ++calls_;
    facts.count = samples.size();
    if (!samples.empty()) {
      facts.first = format_sample(samples.front());
      facts.last = format_sample(samples.back());
    }
    std::string transcript;
    if (steps_.empty()) return transcript;
    // With three steps, call 2 uses index 1 and call 5 stays at index 2. The empty check above
    // keeps size() - 1 from wrapping.
    const std::size_t index = std::min(static_cast<std::size_t>(calls_ - 1), steps_.size() - 1);
    std::optional<std::string> refusal;
    for (const Action& action : steps_[index]) run_action(action, facts, transcript, refusal);
    if (refusal) return unexpected(std::move(*refusal));
    return transcript;
  }

 private:
  int rate_;
  std::vector<std::vector<Action>> steps_;
  long calls_ = 0;
};

class ScriptedRuntime final : public SpeechRuntime {
 public:
  expected<std::unique_ptr<SpeechModel>, std::string> load(const std::filesystem::path&,
                                                           ComputeType) override {
    auto result = load_scripted();
    if (!result) std::fprintf(stderr, "[scripted-runtime] %s\n", result.error().c_str());
    return result;
  }
  void set_cache_limit(std::size_t) override {}

 private:
  static expected<std::unique_ptr<SpeechModel>, std::string> load_scripted() {
    auto load_actions = parse_actions(environment("CORVANE_SCRIPTED_LOAD"), /*loading=*/true);
    if (!load_actions) return unexpected("CORVANE_SCRIPTED_LOAD: " + load_actions.error());

    std::string steps_text = environment("CORVANE_SCRIPTED_STEPS");
    if (const std::string path = environment("CORVANE_SCRIPTED_STEPS_FILE"); !path.empty()) {
      std::ifstream file(path, std::ios::binary);
      if (!file) return unexpected("cannot open " + path);
      std::ostringstream text;
      text << file.rdbuf();
      steps_text = text.str();
    }
    std::vector<std::vector<Action>> steps;
    std::istringstream lines(steps_text);
    // A blank line is a step without actions, so that call answers an empty transcript.
    for (std::string line; std::getline(lines, line);) {
      auto actions = parse_actions(line, /*loading=*/false);
      if (!actions)
        return unexpected("step " + std::to_string(steps.size() + 1) + ": " + actions.error());
      steps.push_back(std::move(*actions));
    }

    int rate = 16'000;
    std::string unused;
    std::optional<std::string> no_refusal;  // "refuse" is no load action
    // Order matters: actions before "fail" take effect, those after it never run, and the last
    // "rate" wins. A throw leaves load as an exception, not as an error value.
    for (const Action& action : *load_actions) {
      if (action.kind == Action::Kind::fail)
        return unexpected(std::string("scripted load failure"));
      if (action.kind == Action::Kind::rate) rate = static_cast<int>(action.number);
      // Outside a model call {call} and {count} expand to 0, and {first} and {last} to nothing.
      run_action(action, CallFacts{}, unused, no_refusal);
    }
    return std::unique_ptr<SpeechModel>(std::make_unique<ScriptedModel>(rate, std::move(steps)));
  }
};

}  // namespace
}  // namespace scripted

// The environment is read by load, not here, so the variables may still be set after this call.
std::unique_ptr<SpeechRuntime> make_speech_runtime() {
  return std::make_unique<scripted::ScriptedRuntime>();
}

}  // namespace corvane::worker
