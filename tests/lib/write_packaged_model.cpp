// write-packaged-model DIR MANIFEST
//
// What a packager has in hand, made for the packaged build's test: the tiny test model's files
// in DIR and, in MANIFEST, the application's manifest naming those files with their real sizes
// and SHA-256 digests.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "model_manifest/manifest_text.hpp"
#include "model_store/sha256.hpp"
#include "test_model.hpp"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  using namespace corvane;
  if (argc != 3) {
    std::fprintf(stderr, "usage: write-packaged-model DIR MANIFEST\n");
    return 2;
  }
  const fs::path dir = argv[1];
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  if (auto written = test_model::write_test_model(dir, test_model::ModelSize::tiny); !written) {
    std::fprintf(stderr, "write-packaged-model: %s\n", written.error().c_str());
    return 1;
  }
  std::vector<model_store::ModelFile> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    files.push_back(
        {entry.path().filename().string(), bytes.size(), model_store::sha256_hex(bytes)});
  }
  std::sort(files.begin(), files.end(),
            [](const auto& a, const auto& b) { return a.file < b.file; });
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << model_store::testing::manifest_text_of(files);
  if (!out.flush()) {
    std::fprintf(stderr, "write-packaged-model: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
