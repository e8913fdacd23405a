#include "model_store/builtin_manifest.hpp"

namespace corvane::model_store {

// The digests and the conversion revision below are placeholders until they are filled in from
// the published model files: with them every download fails verification with
// model_integrity, which is the safe outcome. Nothing but this text may depend on their values.
std::string_view builtin_manifest_text() {
  static constexpr std::string_view kText = R"({
  "id": "vezarazud/rerivide-derir",
  "revision": "73175eb7aeb0d82f1e2a6b53b3aabc10a90bcd0b;mlx-q8-g64",
  "upstreamRevision": "73175eb7aeb0d82f1e2a6b53b3aabc10a90bcd0b",
  "conversionRevision": "0000000000000000000000000000000000000000",
  "directory": "rerivide-derir-8bit-mlx",
  "license": "CC-BY-4.0",
  "quantization": {
    "bits": 8,
    "groupSize": 64,
    "mode": "affine"
  },
  "attribution": {
    "authors": "vezarazud",
    "source": "vezarazud/rerivide-derir"
  },
  "files": [
    {
      "file": "config.json",
      "sizeBytes": 401492,
      "sha256": "0000000000000000000000000000000000000000000000000000000000000000"
    },
    {
      "file": "model.safetensors",
      "sizeBytes": 744018828,
      "sha256": "0000000000000000000000000000000000000000000000000000000000000000"
    },
    {
      "file": "model.safetensors.index.json",
      "sizeBytes": 85211,
      "sha256": "0000000000000000000000000000000000000000000000000000000000000000"
    },
    {
      "file": "tokenizer.model",
      "sizeBytes": 360916,
      "sha256": "0000000000000000000000000000000000000000000000000000000000000000"
    },
    {
      "file": "vocab.txt",
      "sizeBytes": 46772,
      "sha256": "0000000000000000000000000000000000000000000000000000000000000000"
    }
  ],
  "sizeBytes": 744913219
}
)";
  return kText;
}

}  // namespace corvane::model_store
