/*
 * Turns audio samples into normalised log-mel features, one row per feature. The constructor
 * builds the tables that depend only on the configuration: window, trimmed mel filters,
 * bit-reversal order and twiddle factors. A call to `compute` then makes two passes on the pool:
 * the first goes by frame, from windowed samples through `fft` and the filters into `log_mel_`;
 * the second goes by feature and normalises each row into the caller's buffer. The second needs
 * whole rows, so it can't start before the first has filled every frame. `log_mel_` is shared
 * scratch, so calls must not overlap.
 */
#include "FrontEnd.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvane::ultra_runtime {
namespace {

// Keeps the logarithm finite for a filter that sums to zero: digital silence gives about -16.6,
// not minus infinity.
constexpr double kLogGuard = 5.9604644775390625e-08;  // 2^-24
constexpr double kStdGuard = 1e-5;

// Slaney's mel scale: linear below 1 kHz, logarithmic above.
double hz_to_mel(double hz) {
  constexpr double f_sp = 200.0 / 3.0;
  constexpr double min_log_hz = 1000.0;
  // This is mel 15, where both branches meet. Above it, 27 mels multiply the frequency by 6.4, so
  // 6400 Hz is mel 42.
  constexpr double min_log_mel = min_log_hz / f_sp;
  const double logstep = std::log(6.4) / 27.0;
  if (hz >= min_log_hz) return min_log_mel + std::log(hz / min_log_hz) / logstep;
  return hz / f_sp;
}

// Inverse of `hz_to_mel`; the constants in both must stay equal or the filter edges shift.
double mel_to_hz(double mel) {
  constexpr double f_sp = 200.0 / 3.0;
  constexpr double min_log_hz = 1000.0;
  constexpr double min_log_mel = min_log_hz / f_sp;
  const double logstep = std::log(6.4) / 27.0;
  if (mel >= min_log_mel) return min_log_hz * std::exp(logstep * (mel - min_log_mel));
  return f_sp * mel;
}

// The Slaney mel filter bank (features x (n_fft / 2 + 1)), row-major.
std::vector<double> mel_filter_bank(int sample_rate, int n_fft, int features) {
  const int bins = n_fft / 2 + 1;
  std::vector<double> bank(static_cast<std::size_t>(features) * bins, 0.0);
  const double max_mel = hz_to_mel(sample_rate / 2.0);
  std::vector<double> mel_hz(static_cast<std::size_t>(features) + 2);
  // Triangle m rises from edge m to m + 1 and falls to m + 2, so the filters need two more edges
  // than their count.
  for (int i = 0; i < features + 2; ++i) {
    mel_hz[i] = mel_to_hz(max_mel * i / (features + 1));
  }
  for (int m = 0; m < features; ++m) {
    const double lower_width = mel_hz[m + 1] - mel_hz[m];
    const double upper_width = mel_hz[m + 2] - mel_hz[m + 1];
    const double norm = 2.0 / (mel_hz[m + 2] - mel_hz[m]);
    for (int b = 0; b < bins; ++b) {
      const double hz = static_cast<double>(b) * sample_rate / n_fft;
      const double lower = (hz - mel_hz[m]) / lower_width;
      const double upper = (mel_hz[m + 2] - hz) / upper_width;
      // Outside the triangle one of the slopes is negative, so the clamp makes those bins exactly
      // zero, which the constructor's trimming relies on.
      bank[static_cast<std::size_t>(m) * bins + b] = std::max(0.0, std::min(lower, upper)) * norm;
    }
  }
  return bank;
}

}  // namespace

FrontEnd::FrontEnd(const FrontEndConfig& config) : config_(config) {
  const int n = config_.n_fft;
  window_.assign(static_cast<std::size_t>(n), 0.0);
  // Needs win_length <= n_fft, or the offset could go negative. With n_fft 512 and win_length 400
  // the window fills entries 56 to 455.
  const int offset = (n - config_.win_length) / 2;
  const double a = config_.window == WindowKind::hann ? 0.5 : 0.54;
  for (int i = 0; i < config_.win_length; ++i) {
    const double phase =
        config_.win_length > 1 ? 2.0 * std::numbers::pi * i / (config_.win_length - 1) : 0.0;
    window_[offset + i] = a - (1.0 - a) * std::cos(phase);
  }
  const int bins = n / 2 + 1;
  const auto bank = mel_filter_bank(config_.sample_rate, n, config_.features);
  for (int m = 0; m < config_.features; ++m) {
    const double* row = bank.data() + static_cast<std::size_t>(m) * bins;
    // Keep only the span of nonzero weights. A triangle that falls between two bins has none:
    // `first` reaches `bins`, the weights stay empty and the filter sums to 0.
    int first = 0, last = bins;
    while (first < bins && row[first] == 0.0) ++first;
    while (last > first && row[last - 1] == 0.0) --last;
    filters_.push_back(Filter{first, std::vector<double>(row + first, row + last)});
  }
  bit_reverse_.resize(static_cast<std::size_t>(n));
  int bits = 0;
  while ((1 << bits) < n) ++bits;
  for (int i = 0; i < n; ++i) {
    int r = 0;
    // Reverses the low `bits` bits: for n = 8, index 3 (011) maps to 6 (110). n must be a power of
    // two, or a reversed index could reach past the end.
    for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
    bit_reverse_[i] = r;
  }
  twiddle_re_.resize(static_cast<std::size_t>(n / 2));
  twiddle_im_.resize(static_cast<std::size_t>(n / 2));
  for (int i = 0; i < n / 2; ++i) {
    twiddle_re_[i] = std::cos(-2.0 * std::numbers::pi * i / n);
    twiddle_im_[i] = std::sin(-2.0 * std::numbers::pi * i / n);
  }
}

void FrontEnd::fft(std::vector<double>& re, std::vector<double>& im) const {
  const int n = config_.n_fft;
  for (int i = 0; i < n; ++i) {
    const int j = bit_reverse_[i];
    // Swapping only when j > i handles each pair once; a second swap would undo the first.
    if (j > i) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
  }
  for (int size = 2; size <= n; size *= 2) {
    const int half = size / 2;
    // One table of n / 2 factors serves all stages: for n = 512 and size 8 the step is 64, so k =
    // 0..3 reads entries 0, 64, 128 and 192.
    const int step = n / size;
    for (int start = 0; start < n; start += size) {
      for (int k = 0; k < half; ++k) {
        const double wr = twiddle_re_[k * step], wi = twiddle_im_[k * step];
        const int a = start + k, b = a + half;
        const double tr = re[b] * wr - im[b] * wi;
        const double ti = re[b] * wi + im[b] * wr;
        // The b entries are written first because they need the old values at a.
        re[b] = re[a] - tr;
        im[b] = im[a] - ti;
        re[a] += tr;
        im[a] += ti;
      }
    }
  }
}

void FrontEnd::compute(std::span<const float> samples, float* out, std::size_t ld,
                       ThreadPool& pool) {
  const int n_fft = config_.n_fft;
  const int hop = config_.hop_length;
  const int frames = this->frames(samples.size());
  const int features = config_.features;
  const auto length = static_cast<std::ptrdiff_t>(samples.size());

  // Pre-emphasis as each frame reads its samples: every step of the front end runs on the
  // pool's threads.
  auto emphasised = [&](std::ptrdiff_t t) {
    const double previous = t > 0 ? samples[t - 1] : 0.0;
    return t > 0 ? samples[t] - config_.preemph * previous : samples[t];
  };
  log_mel_.resize(static_cast<std::size_t>(features) * frames);

  // Two frames per transform: frame a as the real part and frame b as the imaginary part of one
  // complex signal, whose transform Z holds both spectra, A[k] = (Z[k] + conj(Z[n - k])) / 2 and
  // B[k] = (Z[k] - conj(Z[n - k])) / 2i: half the transforms of one per frame.
  constexpr int kFramesPerTask = 32;
  // Rounds up: 70 frames make 3 tasks, the last with 6 frames. The task size is even, so only the
  // very last frame can lack a partner.
  const int tasks = (frames + kFramesPerTask - 1) / kFramesPerTask;
  pool.run(tasks, [&](int task, int) {
    std::vector<double> re(static_cast<std::size_t>(n_fft)), im(static_cast<std::size_t>(n_fft));
    std::vector<double> power[2];
    for (auto& p : power) p.resize(static_cast<std::size_t>(n_fft / 2 + 1));
    auto frame_into = [&](int f, std::vector<double>& dst) {
      // Frame 0 starts n_fft / 2 before the first sample, hence the signed positions; those
      // outside the signal read as zero.
      const std::ptrdiff_t start = static_cast<std::ptrdiff_t>(f) * hop - n_fft / 2;
      for (int i = 0; i < n_fft; ++i) {
        const std::ptrdiff_t t = start + i;
        dst[i] = (t >= 0 && t < length) ? emphasised(t) * window_[i] : 0.0;
      }
    };
    const int end = std::min(frames, (task + 1) * kFramesPerTask);
    for (int f = task * kFramesPerTask; f < end; f += 2) {
      const int pair = std::min(2, end - f);
      frame_into(f, re);
      if (pair == 2) {
        frame_into(f + 1, im);
      } else {
        // `im` still holds the previous transform's output, so it must be cleared for an unpaired
        // frame.
        std::fill(im.begin(), im.end(), 0.0);
      }
      fft(re, im);
      for (int b = 0; b <= n_fft / 2; ++b) {
        // The modulo maps bin 0 to itself instead of to n_fft, one past the end.
        const int mirror = (n_fft - b) % n_fft;
        const double a_re = re[b] + re[mirror], a_im = im[b] - im[mirror];
        const double b_re = re[b] - re[mirror], b_im = im[b] + im[mirror];
        // The 0.25 is the squared half from separating the spectra; dividing by i leaves a
        // magnitude unchanged.
        const double magnitude2[2] = {0.25 * (a_re * a_re + a_im * a_im),
                                      0.25 * (b_re * b_re + b_im * b_im)};
        for (int k = 0; k < pair; ++k) {
          power[k][b] =
              config_.mag_power == 2.0f
                  ? magnitude2[k]
                  : std::pow(std::sqrt(magnitude2[k]), static_cast<double>(config_.mag_power));
        }
      }
      for (int k = 0; k < pair; ++k) {
        for (int m = 0; m < features; ++m) {
          const Filter& filter = filters_[m];
          double sum = 0.0;
          for (std::size_t i = 0; i < filter.weights.size(); ++i) {
            sum += filter.weights[i] * power[k][filter.first_bin + i];
          }
          // Each task writes only its own frames' columns, so the tasks need no lock.
          log_mel_[static_cast<std::size_t>(m) * frames + f + k] =
              config_.log ? std::log(sum + kLogGuard) : sum;
        }
      }
    }
  });

  pool.run(features, [&](int m, int) {
    const double* row = log_mel_.data() + static_cast<std::size_t>(m) * frames;
    double mean = 0.0;
    for (int f = 0; f < frames; ++f) mean += row[f];
    // `frames` is at least 1 even for empty input, so this never divides by zero.
    mean /= frames;
    double variance = 0.0;
    for (int f = 0; f < frames; ++f) variance += (row[f] - mean) * (row[f] - mean);
    const double deviation = frames > 1 ? std::sqrt(variance / (frames - 1)) : 0.0;
    float* dst = out + static_cast<std::size_t>(m) * ld;
    for (int f = 0; f < frames; ++f) {
      dst[f] = static_cast<float>((row[f] - mean) / (deviation + kStdGuard));
    }
  });
}

}  // namespace corvane::ultra_runtime
