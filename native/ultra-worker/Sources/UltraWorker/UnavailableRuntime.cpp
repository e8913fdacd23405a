// The speech runtime of a build without a model runtime: it refuses every model, so the worker
// answers its start-up with "model_load_failed".
#include "UltraWorker/SpeechRuntime.hpp"

namespace corvane::worker {
namespace {

class UnavailableRuntime final : public SpeechRuntime {
 public:
  expected<std::unique_ptr<SpeechModel>, std::string> load(const std::filesystem::path&,
                                                           ComputeType) override {
    return unexpected(std::string("this build has no speech runtime"));
  }
  void set_cache_limit(std::size_t) override {}
};

}  // namespace

std::unique_ptr<SpeechRuntime> make_speech_runtime() {
  return std::make_unique<UnavailableRuntime>();
}

}  // namespace corvane::worker
