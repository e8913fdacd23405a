// The worker program's speech runtime: Parakeet TDT models on the CPU.
#include <atomic>
#include <memory>

#include "ParakeetModel.hpp"
#include "UltraModel/SpeechRuntime.hpp"

namespace corvane::worker {
namespace {

// Loads models behind the worker's interface and gives each of them the same cache limit object,
// so one setting reaches all models loaded through this runtime.
class ParakeetRuntime : public SpeechRuntime {
 public:
  expected<std::unique_ptr<SpeechModel>, std::string> load(const std::filesystem::path& model_dir,
                                                           ComputeType compute) override {
    if (compute != ComputeType::bfloat16)
      return unexpected(std::string("unsupported compute type"));
    ultra_runtime::RuntimeOptions options;
    options.cache_limit = cache_limit_;
    // ParakeetModel::load reports std::bad_alloc itself; other standard exceptions thrown while
    // loading become an error here.
    try {
      auto model = ultra_runtime::ParakeetModel::load(model_dir, options);
      if (!model) return unexpected(model.error());
      return std::unique_ptr<SpeechModel>(std::move(*model));
    } catch (const std::exception& e) {
      return unexpected(std::string("cannot load the model: ") + e.what());
    }
  }

  // Also affects models already loaded: they read the value at the end of a request that had
  // samples.
  void set_cache_limit(std::size_t bytes) override { cache_limit_->store(bytes); }

 private:
  // Shared ownership lets a model outlive the runtime. The initial value is the largest size,
  // which no scratch size can exceed, so nothing is released until a limit is set.
  std::shared_ptr<std::atomic<std::size_t>> cache_limit_ =
      std::make_shared<std::atomic<std::size_t>>(static_cast<std::size_t>(-1));
};

}  // namespace

std::unique_ptr<SpeechRuntime> make_speech_runtime() { return std::make_unique<ParakeetRuntime>(); }

}  // namespace corvane::worker
