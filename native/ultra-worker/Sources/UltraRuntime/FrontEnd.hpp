// The acoustic front end: samples to normalised log-mel features.
//
// Per chunk of samples: pre-emphasis (y[t] = x[t] - preemph * x[t-1]); a short-time Fourier
// transform with frames centred on multiples of the hop (the signal padded with n_fft / 2 zeros
// on each side, so there are samples / hop + 1 frames), a symmetric window of win_length samples
// centred in n_fft; the power spectrum (|X| ^ mag_power); a mel filter bank of `features` Slaney
// triangles from 0 Hz to the Nyquist frequency with Slaney area normalisation; log(mel + 2^-24);
// and per feature, over the chunk's frames, subtraction of the mean and division by the standard
// deviation (n - 1 divisor; 0 for a single frame) plus 1e-5. There is no dither: the same samples
// always give the same features. Transforms and sums run in double precision.
//
// Output is feature-major: row f holds feature f of every frame. Immutable after construction;
// `compute` may be called from one thread at a time (it runs every step on the pool itself).
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "ModelConfig.hpp"
#include "ThreadPool.hpp"

namespace corvane::ultra_runtime {

class FrontEnd {
 public:
  explicit FrontEnd(const FrontEndConfig& config);

  int frames(std::size_t samples) const {
    return static_cast<int>(samples / config_.hop_length) + 1;
  }

  // Writes features x frames(samples.size()) values into out (row stride ld >= frames).
  void compute(std::span<const float> samples, float* out, std::size_t ld, ThreadPool& pool);

 private:
  struct Filter {
    int first_bin;
    std::vector<double> weights;
  };

  void fft(std::vector<double>& re, std::vector<double>& im) const;

  FrontEndConfig config_;
  std::vector<double> window_;  // n_fft values, zero outside the centred window
  std::vector<Filter> filters_;
  std::vector<int> bit_reverse_;
  std::vector<double> twiddle_re_, twiddle_im_;
  std::vector<double> log_mel_;  // features x frames, scratch
};

}  // namespace corvane::ultra_runtime
