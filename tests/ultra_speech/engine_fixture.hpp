// A data directory with an installed small model, a resources directory whose worker program is
// the scripted fake worker (or a real worker), and helpers to read what the workers logged. For
// the engine's tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/eventually.hpp"
#include "model_manifest/manifest_text.hpp"
#include "model_store/model_store.hpp"
#include "model_store/sha256.hpp"
#include "temp_dir.hpp"
#include "ultra_speech/engine.hpp"

namespace corvane::ultra_speech::testing {

namespace fs = std::filesystem;

// A model the real worker accepts: "config.json" with 8-bit, group-64 affine quantisation.
inline std::vector<std::pair<std::string, std::string>> small_model_files() {
  return {{"config.json",
           R"({"quantization":{"bits":8,"group_size":64,"mode":"affine"},"sample_rate":16000})"},
          {"vocab.txt", "a\nb\nc\n"}};
}

inline void write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// True once `pid` has ended (a zombie not yet reaped counts) or is gone.
inline bool process_ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

inline bool process_gone(pid_t pid) { return !fs::exists("/proc/" + std::to_string(pid)); }

using corvane::testing::eventually;

class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(resources_ / "ultra-worker");
    use_model(small_model_files());
  }

  // Makes `files` the model: the manifest, a new store and the installed model directory.
  void use_model(std::vector<std::pair<std::string, std::string>> files) {
    files_ = std::move(files);
    std::vector<model_store::ModelFile> described;
    for (const auto& [name, bytes] : files_) {
      described.push_back({name, bytes.size(), model_store::sha256_hex(bytes)});
    }
    manifest_text_ = model_store::testing::manifest_text_of(described);
    store_ = make_store();
    install_model(model_dir());
  }

  std::shared_ptr<model_store::ModelStore> make_store(
      std::optional<fs::path> resource_model_dir = std::nullopt) {
    model_store::ModelStoreOptions options;
    options.manifest_text = manifest_text_;
    options.download_server = "https://127.0.0.1:1";  // nothing listens: no download succeeds
    return std::make_shared<model_store::ModelStore>(models_root(), resource_model_dir,
                                                     std::move(options));
  }

  void install_model(const fs::path& dir) const {
    fs::create_directories(dir);
    ::chmod(dir.c_str(), 0700);
    for (const auto& [name, bytes] : files_) write_text(dir / name, bytes);
  }

  fs::path models_root() const { return tmp_ / "data" / "models"; }
  fs::path model_dir() const {
    return models_root() / model_store::manifest_digest(manifest_text_);
  }
  fs::path worker() const { return resources_ / kWorkerRelativePath; }
  fs::path log_path() const { return worker().string() + ".log"; }

  // Makes the fake worker the engine's worker program, running `script` (one directive a line).
  void use_fake_worker(const std::string& script) {
    if (!fs::exists(fs::symlink_status(worker())))
      fs::create_symlink(FAKE_WORKER_PROGRAM, worker());
    write_text(worker().string() + ".script", script);
  }

  std::unique_ptr<UltraSpeechEngine> make_engine(UltraSpeechEngineOptions options = {}) {
    return std::make_unique<UltraSpeechEngine>(resources_, store_, steady_clock(), options);
  }

  std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    std::istringstream in(read_text(log_path()));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The log with each start line shortened to "start", for comparing the order of events.
  std::vector<std::string> events() const {
    auto lines = log_lines();
    for (auto& line : lines) {
      if (line.rfind("start ", 0) == 0) line = "start";
    }
    return lines;
  }
  std::vector<pid_t> started_pids() const {
    std::vector<pid_t> pids;
    for (const auto& line : log_lines()) {
      if (line.rfind("start pid=", 0) == 0) pids.push_back(std::stoi(line.substr(10)));
    }
    return pids;
  }
  bool logged(const std::string& prefix) const {
    for (const auto& line : log_lines()) {
      if (line.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }

  corvane::testing::TempDir tmp_;
  fs::path resources_ = tmp_ / "resources";
  std::vector<std::pair<std::string, std::string>> files_;
  std::string manifest_text_;
  std::shared_ptr<model_store::ModelStore> store_;
};

}  // namespace corvane::ultra_speech::testing
