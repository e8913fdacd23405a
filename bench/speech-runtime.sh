#!/usr/bin/env bash
# speech-runtime: the speech worker's model runtime on the full-size test model (random weights,
# the real model's shapes). Prints the real-time factor (processing time / audio time, median of
# 5 runs after a warm-up) for 10 s and 60 s of audio on all cores and for 10 s on 2 cores, the
# peak resident memory, the encoder's achieved matrix throughput and the peak throughput of the
# same bfloat16 kernel on this machine (which kernel: the "kernels=" line), the bytes of weights a
# 10 s request reads, the bandwidth that makes over the request's time and the bytes per
# floating-point operation, and the time of a 10 s request outside the encoder (outside_ms10);
# for 2 cores also the kernel's peak there (machine_gflops_2t), which bounds rtf10_2t from below
# at encoder_gflop / machine_gflops_2t / 10; before the last line, also 900 s of audio on 2 cores
# (measured once). The machine's load average is printed first: other work on the machine
# slows every figure down. Run through `scripts/bench speech-runtime`.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${CORVANE_RELEASE_DIR:?run this through scripts/bench speech-runtime}"
cmake --build "$build" -j4 --target corvane-make-test-model corvane-bench-speech-runtime >/dev/null

model="$build/bench-models/full"
generator="$build/bin/corvane-make-test-model"
if [ ! -f "$model/model.safetensors" ] || [ "$generator" -nt "$model/model.safetensors" ]; then
  rm -rf "$model"
  "$generator" "$model" --size full
fi

bench="$build/bin/corvane-bench-speech-runtime"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
all=$("$bench" "$model" --seconds 10,60 --repeat 5 --peak)
echo "$all"
two_cores() {
  if command -v taskset >/dev/null 2>&1; then taskset -c 0,1 "$@"; else "$@"; fi
}
two=$(two_cores "$bench" "$model" --threads 2 --seconds 10 --repeat 5 --peak)
echo "$two" | sed 's/^/2 threads: /'
two_cores "$bench" "$model" --threads 2 --seconds 900 --repeat 1 --cold | grep rtf |
  sed 's/^/2 threads: /'

value() { echo "$1" | tr ' ' '\n' | grep "^$2=" | head -1 | cut -d= -f2; }
echo "speech-runtime: rtf10=$(value "$all" rtf10) rtf60=$(value "$all" rtf60)" \
  "rtf10_2t=$(value "$two" rtf10) peak_rss_bytes=$(value "$all" peak_rss_bytes)" \
  "encoder_gflops=$(value "$all" encoder_gflops) machine_gflops=$(value "$all" machine_gflops)" \
  "kernels=$(value "$all" kernels) weight_bytes10=$(value "$all" weight_bytes10)" \
  "weight_gbps10=$(value "$all" weight_gbps10) bytes_per_flop10=$(value "$all" bytes_per_flop10)" \
  "outside_ms10=$(value "$all" outside_ms10) encoder_gflop=$(value "$all" encoder_gflop)" \
  "machine_gflops_2t=$(value "$two" machine_gflops)"
