// corvane-runtime-dump MODEL_DIR SAMPLES OUT_DIR [--kernels NAME]
//
// Runs the runtime on one chunk of samples (little-endian float32) and writes what the numpy
// reference compares: "mel.f32" (features x frames), "block1.f32" (the encoder after one
// block), "encoder.f32" (after all blocks), each feature-major float32 with its shape in
// "shapes.txt", the decoded token ids and text in "tokens.txt" and "text.txt", and in
// "kernels.txt" the name of the kernels that ran and "integer" or "bfloat16" for the path of the
// 8-bit weights' products. With --kernels the kernel table of that name runs instead of the
// fastest; when this processor lacks it the program exits with 77, a skipped test's status.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "UltraRuntime/ParakeetModel.hpp"

namespace {

using corvane::ultra_runtime::FeatureMatrix;

bool write_matrix(const std::string& path, const FeatureMatrix& m, std::ofstream& shapes,
                  const std::string& name) {
  std::ofstream out(path, std::ios::binary);
  for (int r = 0; r < m.rows; ++r) {
    out.write(reinterpret_cast<const char*>(m.data + r * m.ld),
              static_cast<std::streamsize>(m.cols * sizeof(float)));
  }
  shapes << name << ' ' << m.rows << ' ' << m.cols << '\n';
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  const bool named = argc == 6 && std::string(argv[4]) == "--kernels";
  if (argc != 4 && !named) {
    std::fprintf(stderr,
                 "usage: corvane-runtime-dump MODEL_DIR SAMPLES OUT_DIR [--kernels NAME]\n");
    return 2;
  }
  corvane::ultra_runtime::RuntimeOptions options;
  if (named) {
    options.kernels = corvane::ultra_runtime::kernels_named(argv[5]);
    if (!options.kernels) {
      std::fprintf(stderr, "corvane-runtime-dump: no kernels %s on this processor\n", argv[5]);
      return 77;
    }
  }
  auto model = corvane::ultra_runtime::ParakeetModel::load(argv[1], options);
  if (!model) {
    std::fprintf(stderr, "corvane-runtime-dump: %s\n", model.error().c_str());
    return 1;
  }
  std::ifstream in(argv[2], std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> samples(bytes.size() / 4);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 4);

  const std::string out = argv[3];
  std::ofstream shapes(out + "/shapes.txt");
  auto& m = **model;
  const FeatureMatrix mel = m.features(samples);
  bool ok = write_matrix(out + "/mel.f32", mel, shapes, "mel");
  ok = ok && write_matrix(out + "/block1.f32", m.encode(mel, 1), shapes, "block1");
  ok = ok && write_matrix(out + "/encoder.f32", m.encode(mel), shapes, "encoder");
  const corvane::worker::GenerationParameters parameters;
  auto ids = m.tokens(samples, parameters);
  auto transcript = m.transcribe(samples, parameters);
  if (!ids || !transcript) {
    std::fprintf(stderr, "corvane-runtime-dump: %s\n",
                 (ids ? transcript.error() : ids.error()).c_str());
    return 1;
  }
  std::ofstream tokens(out + "/tokens.txt");
  for (int t : *ids) tokens << t << '\n';
  std::ofstream text(out + "/text.txt");
  text << *transcript;
  std::ofstream kernels(out + "/kernels.txt");
  kernels << m.kernels().name << ' ' << (m.kernels().tile_int8 ? "integer" : "bfloat16") << '\n';
  if (!ok || !tokens || !text || !kernels) {
    std::fprintf(stderr, "corvane-runtime-dump: cannot write to %s\n", out.c_str());
    return 1;
  }
  return 0;
}
