// Test models for the speech runtime and the worker program, and the fixed input that the tiny
// one recognises.
//
// `write_test_model(dir, size)` writes the five files of a model directory ("config.json" with
// 8-bit, group-64 affine quantisation, "model.safetensors", "model.safetensors.index.json",
// "tokenizer.model", "vocab.txt") with deterministic weights. The same call always writes the
// same bytes. From the command line: `build/bin/corvane-make-test-model DIR [--size tiny|full]`.
//
// - tiny: 64 mel features, a 2-layer encoder of width 64 (4 heads), a 2-layer LSTM of 64, a
//   vocabulary of 24 pieces. Its weights are built so that the model hears tones: encoder frames
//   carry one detector per frequency region, and the joint network emits region r's piece when
//   its tone starts (the prediction network holds back a repeat while it lasts). The other
//   weights are random, kept off the detectors' rows, so the numerics of every layer are still
//   exercised. Features are normalised per clip, so a tone needs company: sequences of two or
//   more tones decode reliably, a lone tone gives nothing.
// - full: the real model's shapes (128 features, 24 layers of width 1024, 8 heads, a 2-layer LSTM
//   of 640, 8192 pieces, about 744 MB) with random weights, for benchmarks only; it transcribes
//   noise as a few random pieces per second.
//
// The fixed test input: `tiny_model_input()` (16 kHz mono float32 samples, 4 s: tones for the
// pieces "▁he", "llo", "▁wor", "ld" over a quiet noise floor) decodes to `kTinyModelText`.
// `corvane-make-test-model --write-input FILE` writes those samples as little-endian float32,
// which is exactly the byte form of a worker request's "samples" before base64. They are
// bfloat16 values already, so the worker's rounding of its input leaves them as they are.
//
// For a test of the worker process: link the CMake target corvane_test_model, call
// write_test_model(dir, ModelSize::tiny), start `zarqo-ultra-worker --model-dir DIR` and send
// {"id":1,"samples":"<base64 of those bytes>","locale":null}; the reply's "text" is
// kTinyModelText (tests/ultra-worker/UltraRuntime/worker_end_to_end_test.cpp does exactly that).
// From a shell: `corvane-make-test-model /tmp/m`, `corvane-make-test-model --write-input
// /tmp/in.f32`, then base64 the file into a request line.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"

namespace corvane::test_model {

enum class ModelSize { tiny, full };

expected<void, std::string> write_test_model(const std::filesystem::path& dir, ModelSize size);

inline constexpr int kSampleRate = 16000;
inline constexpr std::string_view kTinyModelText = "hello world";

// Tones for the given frequency regions (1 to 7) of the tiny model, one after another, each
// between stretches of the noise floor. Region r stands for piece r of the tiny vocabulary.
std::vector<float> tone_sequence(std::span<const int> regions);
std::vector<float> tiny_model_input();

// The tiny model's pieces (index = token id; the blank is index size()).
const std::vector<std::string>& tiny_vocabulary();

// Writes samples as little-endian float32.
expected<void, std::string> write_samples(const std::filesystem::path& file,
                                          std::span<const float> samples);

}  // namespace corvane::test_model
