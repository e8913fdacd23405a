// For the benchmarks that run the real worker program: the tiny test model written to
// `work`/"tiny" and placed, as its manifest names it, in a model store under `data`/"models"
// (the engine verifies it when it is prepared), with the worker program linked where an engine
// below `work`/"resources" looks for it. Downloads are pointed at a closed port.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model_manifest/manifest_text.hpp"
#include "model_store/model_store.hpp"
#include "model_store/sha256.hpp"
#include "test_model.hpp"
#include "ultra_speech/engine.hpp"

namespace corvane::testing {

struct TinyModelStore {
  std::shared_ptr<model_store::ModelStore> store;
  std::filesystem::path resources;
};

inline std::optional<TinyModelStore> place_tiny_model(const std::filesystem::path& work,
                                                      const std::filesystem::path& data,
                                                      const std::filesystem::path& worker) {
  namespace fs = std::filesystem;
  const fs::path generated = work / "tiny";
  if (!test_model::write_test_model(generated, test_model::ModelSize::tiny)) return std::nullopt;
  std::vector<model_store::ModelFile> described;
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : fs::directory_iterator(generated)) {
    std::ifstream in(entry.path(), std::ios::binary);
    files.emplace_back(entry.path().filename().string(),
                       std::string(std::istreambuf_iterator<char>(in), {}));
    described.push_back({files.back().first, files.back().second.size(),
                         model_store::sha256_hex(files.back().second)});
  }
  model_store::ModelStoreOptions options;
  options.manifest_text = model_store::testing::manifest_text_of(described);
  options.download_server = "https://127.0.0.1:1";
  const fs::path model_dir = data / "models" / model_store::manifest_digest(options.manifest_text);
  fs::create_directories(model_dir);
  fs::permissions(model_dir, fs::perms::owner_all);
  for (const auto& [name, bytes] : files) {
    std::ofstream(model_dir / name, std::ios::binary) << bytes;
  }
  TinyModelStore placed{
      std::make_shared<model_store::ModelStore>(data / "models", std::nullopt, options),
      work / "resources"};
  fs::create_directories(placed.resources / "ultra-worker");
  fs::create_symlink(worker, placed.resources / ultra_speech::kWorkerRelativePath);
  return placed;
}

}  // namespace corvane::testing
