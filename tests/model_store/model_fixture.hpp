// A small model with the real file names, its manifest text and helpers to lay it out on disk,
// shared by the model store's tests.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/json_writer.hpp"
#include "https_server/https_server.hpp"
#include "model_manifest/manifest_text.hpp"
#include "model_store/manifest.hpp"
#include "model_store/sha256.hpp"

namespace corvane::model_store::testing {

struct TestFile {
  std::string name;
  std::string bytes;
};

// The five files with small sizes; the weights span several 65,536-byte chunks.
inline std::vector<TestFile> small_model(const std::string& seed = "model") {
  const std::pair<const char*, std::size_t> layout[] = {
      {"config.json", 1500},
      {"model.safetensors", 300'000},
      {"model.safetensors.index.json", 900},
      {"tokenizer.model", 2000},
      {"vocab.txt", 500},
  };
  std::vector<TestFile> files;
  for (const auto& [name, size] : layout) {
    files.push_back({name, corvane::testing::deterministic_bytes(seed + "/" + name, size)});
  }
  return files;
}

// The manifest text of these files.
inline std::string manifest_text_for(const std::vector<TestFile>& files) {
  std::vector<ModelFile> described;
  for (const auto& f : files) described.push_back({f.name, f.bytes.size(), sha256_hex(f.bytes)});
  return manifest_text_of(described);
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_model_dir(const std::filesystem::path& dir, const std::vector<TestFile>& files) {
  std::filesystem::create_directories(dir);
  ::chmod(dir.c_str(), 0700);
  for (const auto& f : files) write_file(dir / f.name, f.bytes);
}

// A fresh temporary directory, removed with the object.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/corvane-models-XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace corvane::model_store::testing
