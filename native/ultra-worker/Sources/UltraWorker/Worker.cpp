#include "UltraWorker/Worker.hpp"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string_view>

#include "UltraModel/SpeechRuntime.hpp"
#include "UltraProtocol/BoundedLineReader.hpp"
#include "UltraProtocol/Protocol.hpp"
#include "UltraWorker/ModelConfig.hpp"
#include "UltraWorker/ReplyChannel.hpp"
#include "UltraWorker/Transcription.hpp"

namespace corvane::worker {
namespace {

constexpr int kPreprocessingSampleRate = 16'000;
// Memory the runtime may keep cached between requests.
constexpr std::size_t kCacheLimitBytes = 536'870'912;

// The worker's diagnostics: one line on standard error, which the application discards and a
// developer running the worker sees. Replies never carry the reason.
void diagnose(std::string_view what) {
  std::fprintf(stderr, "zarqo-ultra-worker: %.*s\n", static_cast<int>(what.size()), what.data());
}

// Start-up after the command line: check the configuration, load the model, check its rate and
// cap the runtime's cache. The runtime must outlive the model it loaded.
expected<std::unique_ptr<SpeechModel>, std::string> load_model(SpeechRuntime& runtime,
                                                               const std::filesystem::path& dir) {
  try {
    if (auto config = check_model_config(dir); !config) return unexpected(config.error());
    auto model = runtime.load(dir, ComputeType::bfloat16);
    if (!model) return unexpected(model.error());
    if ((*model)->preprocessing_sample_rate() != kPreprocessingSampleRate) {
      return unexpected(std::string("the model does not take 16 kHz audio"));
    }
    runtime.set_cache_limit(kCacheLimitBytes);
    return std::move(*model);
  } catch (const std::exception& e) {
    return unexpected(std::string(e.what()));
  } catch (...) {
    return unexpected(std::string("model start-up failed"));
  }
}

// Handles one request line: decode, transcribe, answer. Answers false when even the failure
// reply could not be written.
bool answer_line(std::string line, std::int64_t& last_id, SpeechModel& model,
                 const platform::LanguageIdentifier& identifier, ReplyChannel& replies) {
  std::int64_t reply_id = 0;
  WorkerError error = WorkerError::inferenceFailed;
  try {
    DecodedLine decoded = WorkerRequest::decodeLine(std::move(line), last_id);
    reply_id = decoded.responseID;
    if (decoded.request) {
      last_id = decoded.request->id;
      auto reply = transcribe(std::move(*decoded.request), model, identifier);
      if (!reply) {
        diagnose(reply.error());
      } else if (replies.send(*reply)) {
        return true;
      }
    } else {
      error = decoded.request.error();
    }
  } catch (...) {
    // A failure of the model (or of memory) answers this request only; the worker goes on.
  }
  return static_cast<bool>(replies.send(WorkerResponse::failure(reply_id, error)));
}

int serve(ReplyChannel& replies, SpeechModel& model,
          const platform::LanguageIdentifier& identifier) {
  BoundedLineReader reader(STDIN_FILENO, WorkerRequest::maximumLineBytes);
  std::int64_t last_id = 0;
  for (;;) {
    auto frame = reader.next();
    if (!frame) return 1;
    if (!*frame) return 0;
    BoundedLineReader::Frame& f = **frame;
    if (f.kind == BoundedLineReader::Frame::Kind::oversized) {
      if (!replies.send(WorkerResponse::failure(0, WorkerError::audioTooLarge))) return 1;
      continue;
    }
    if (!answer_line(std::move(f.bytes), last_id, model, identifier, replies)) return 1;
  }
}

}  // namespace

int UltraWorker::main(int argc, char** argv, const LanguageIdentifierFactory& make_identifier) {
  auto channel = ReplyChannel::take_standard_output();
  if (!channel) return 1;
  ReplyChannel& replies = *channel;

  if (argc != 3 || std::string_view(argv[1]) != "--model-dir") {
    (void)replies.send(WorkerResponse::failure(0, WorkerError::invalidRequest));
    return 1;
  }

  std::unique_ptr<SpeechRuntime> runtime = make_speech_runtime();
  auto model = load_model(*runtime, std::filesystem::path(argv[2]));
  if (!model) diagnose(model.error());
  if (!model || !replies.send(WorkerResponse::ready())) {
    (void)replies.send(WorkerResponse::failure(0, WorkerError::modelLoadFailed));
    return 1;
  }

  const std::unique_ptr<platform::LanguageIdentifier> identifier = make_identifier();
  return serve(replies, **model, *identifier);
}

}  // namespace corvane::worker
