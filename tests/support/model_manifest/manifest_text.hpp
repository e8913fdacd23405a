// Builds a manifest text of the application's model for files that tests and benchmarks make.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json_writer.hpp"
#include "model_store/manifest.hpp"

namespace corvane::model_store::testing {

// A pretty-printed manifest with the application's id, revision and directory and these files.
inline std::string manifest_text_of(const std::vector<ModelFile>& files) {
  std::string text = "{\n  \"id\": \"" + std::string(kModelId) + "\",\n  \"revision\": \"" +
                     std::string(kModelRevision) + "\",\n  \"directory\": \"" +
                     std::string(kModelDirectoryName) + "\",\n  \"files\": [\n";
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    text += "    {\"file\": " + json::to_text(files[i].file) +
            ", \"sizeBytes\": " + std::to_string(files[i].size_bytes) + ", \"sha256\": \"" +
            files[i].sha256 + "\"}" + (i + 1 < files.size() ? ",\n" : "\n");
    total += files[i].size_bytes;
  }
  return text + "  ],\n  \"sizeBytes\": " + std::to_string(total) + "\n}\n";
}

}  // namespace corvane::model_store::testing
