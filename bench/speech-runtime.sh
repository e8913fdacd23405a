#!/usr/bin/env bash
# Measures: the worker's model runtime on the full-size test model.
# speech-runtime: the speech worker's model runtime on the full-size test model (random weights,
# the real model's shapes), on the path chosen at start (kernels=, the integer path where the
# processor has AVX-512 VNNI) and, side by side in the same run, on the bfloat16 reference path
# (the figures ending in _bf16), so that a noisy machine still gives their ratio. Where the chosen
# path is the AVX-512 BF16 one, or the processor has none (AVX2 without AVX-512: the chosen path
# is bfloat16 itself), there is no second path: the _bf16 figures are the chosen path's, the
# accuracy figures are empty, and a line says so. Prints the
# real-time factor (processing time / audio time, median of 5 runs after a warm-up) for 10 s and
# 60 s of audio on all cores and for 10 s on 2 cores, the peak resident memory, the encoder's
# achieved matrix throughput and the peak throughput of the same kernels on this machine
# (machine_gflops: the bfloat16 tile; machine_gops_int8: the integer tile) with the encoder's
# share of the peak of its own path (encoder_peak_share), the bytes of weights a 10 s request
# reads, those of the encoder and of the rest apart and the encoder's against its stored weights
# (encoder_read_ratio10), the bandwidth that makes over the request's time and the bytes per
# floating-point operation, and the time of a 10 s request outside the encoder (outside_ms10) with
# the decoder's own time on that request's encoder output (decoder_ms10);
# for 2 cores also the kernels' peaks there, which bound rtf10_2t from below at encoder_gflop /
# peak / 10; the bytes per second of a streaming read of memory on 8 and 2 threads (read_gbps_8t,
# read_gbps_2t); the agreement of the integer path's encoder output with the bfloat16 path's after
# every layer (lowest cosine, highest relative L2 error, and the final output's) and the two paths'
# rtf10 with their requests in turn in one process (alternating_rtf10*); before the last
# line, also 900 s of audio on 2 cores (measured once). Then every kernel path this processor has,
# forced in turn (rtf10_NAME, rtf10_2t_NAME, encoder_gops_NAME, encoder_gops_2t_NAME), beside
# the rate of VPDPBUSD itself with independent sums in registers (machine_gops_vnni, _2t, and
# machine_gops_vnni256, _2t for the 256-bit form; 0 where the processor lacks it) and of the AVX2
# integer path's step and the 256-bit float32 multiply-add the same way (machine_gops_avx2_int8,
# machine_gflops_fma256, _2t), the encoder's share of the instruction each integer path runs on
# (encoder_vnni_share_NAME, _2t_NAME; encoder_step_share_avx2_int8, _2t_ for its step), for the
# AVX-VNNI
# and AVX2 integer paths their agreement with the AVX2 bfloat16 path after every encoder layer
# (layer_cosine_min_NAME, layer_relative_l2_max_NAME) and their rtf10 with its requests in turn
# (alternating_rtf10_NAME, alternating_rtf10_avx2_beside_NAME), and the AVX2 integer path's speed
# over the AVX2 bfloat16 path's (avx2_int8_speedup from the requests in turn, the steadier figure
# on a busy machine; avx2_int8_speedup_runs, _runs_2t from the runs one after the other) beside
# the most its arithmetic can give, the rate of its step over that of the multiply-add
# (avx2_int8_arithmetic_ratio: the rest can only come from reading half the weights' bytes). The
# machine's load average is printed
# first: other work on the machine slows every figure down. Run through
# `scripts/bench speech-runtime`.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${CORVANE_RELEASE_DIR:?run this through scripts/bench speech-runtime}"
cmake --build "$build" -j3 --target corvane-make-test-model corvane-bench-speech-runtime >/dev/null

model="$build/bench-models/full"
generator="$build/bin/corvane-make-test-model"
if [ ! -f "$model/model.safetensors" ] || [ "$generator" -nt "$model/model.safetensors" ]; then
  rm -rf "$model"
  "$generator" "$model" --size full
fi

bench="$build/bin/corvane-bench-speech-runtime"
two_cores() {
  if command -v taskset >/dev/null 2>&1; then taskset -c 0,1 "$@"; else "$@"; fi
}
value() { echo "$1" | tr ' ' '\n' | grep "^$2=" | head -1 | cut -d= -f2; }
# The share of a peak that a throughput is, as a fraction.
share() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.3f", a / b; else print "" }'; }

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
# Each configuration on the chosen path, then on the bfloat16 reference right after it, when that
# is another path this processor has.
all=$("$bench" "$model" --seconds 10,60 --repeat 5 --peak)
echo "$all"
reference=()
all_bf16=$all
here=$("$bench" --kernels-here)
if [ "$(value "$all" kernels)" != avx512-bf16 ] &&
  [[ ",$(value "$here" kernels_here)," == *,avx512-bf16,* ]]; then
  all_bf16=$("$bench" "$model" --seconds 10,60 --repeat 5 --peak --kernels avx512-bf16)
  reference=(--kernels avx512-bf16)
  echo "$all_bf16" | sed 's/^/bf16: /'
else
  echo "no second path: the _bf16 figures are kernels=$(value "$all" kernels)'s ($here)"
fi
two=$(two_cores "$bench" "$model" --threads 2 --seconds 10 --repeat 5 --peak)
echo "$two" | sed 's/^/2 threads: /'
two_bf16=$two
if [ ${#reference[@]} -gt 0 ]; then
  two_bf16=$(two_cores "$bench" "$model" --threads 2 --seconds 10 --repeat 5 --peak "${reference[@]}")
  echo "$two_bf16" | sed 's/^/2 threads bf16: /'
fi
read8=$("$bench" --bandwidth --threads 8)
read2=$(two_cores "$bench" --bandwidth --threads 2)
echo "$read8" && echo "$read2" | sed 's/^/2 threads: /'
accuracy=""
if [ ${#reference[@]} -gt 0 ]; then
  accuracy=$("$bench" "$model" --seconds 10 --compare avx512-bf16)
  echo "$accuracy" | sed 's/^/accuracy: /'
fi
two_cores "$bench" "$model" --threads 2 --seconds 900 --repeat 1 --cold | grep rtf |
  sed 's/^/2 threads: /'

# Every path this processor has, each forced in turn: rtf10 on all cores and on 2, the encoder's
# throughput, and for the paths on VPDPBUSD its share of that instruction's own peak (the 512-bit
# form for AVX-512, the 256-bit one for AVX-VNNI) on as many threads, for the AVX2 integer path
# that of its step; the AVX2 integer path's speed against the AVX2 bfloat16 path's.
vnni8=$("$bench" --vnni-peak)
vnni2=$(two_cores "$bench" --vnni-peak --threads 2)
echo "$vnni8" && echo "$vnni2" | sed 's/^/2 threads: /'
paths=""
for name in avx512-int8 avxvnni-int8 avx2-int8 amx-bf16 avx512-bf16 avx2; do
  [[ ",$(value "$here" kernels_here)," == *,$name,* ]] || continue
  key=${name//-/_}
  one=$("$bench" "$model" --seconds 10 --repeat 5 --kernels "$name")
  pair=$(two_cores "$bench" "$model" --threads 2 --seconds 10 --repeat 5 --kernels "$name")
  echo "$one" | sed "s/^/$name: /" && echo "$pair" | sed "s/^/$name 2 threads: /"
  paths+=" rtf10_$key=$(value "$one" rtf10) rtf10_2t_$key=$(value "$pair" rtf10)"
  paths+=" encoder_gops_$key=$(value "$one" encoder_gflops)"
  paths+=" encoder_gops_2t_$key=$(value "$pair" encoder_gflops)"
  peak="" of=encoder_vnni_share
  case $name in
    avx512-int8) peak=machine_gops_vnni ;;
    avxvnni-int8) peak=machine_gops_vnni256 ;;
    avx2-int8) peak=machine_gops_avx2_int8 of=encoder_step_share ;;
  esac
  # The 256-bit integer paths against their bfloat16 sibling, the AVX2 path: the agreement of
  # every encoder layer, and the two paths' rtf10 with their requests in turn, so that both see
  # the same machine.
  if [[ $name == avxvnni-int8 || $name == avx2-int8 ]] &&
    [[ ",$(value "$here" kernels_here)," == *,avx2,* ]]; then
    against=$("$bench" "$model" --seconds 10 --kernels "$name" --compare avx2)
    echo "$against" | grep -v '^layer ' | sed "s/^/$name against avx2: /"
    paths+=" layer_cosine_min_$key=$(value "$against" layer_cosine_min)"
    paths+=" layer_relative_l2_max_$key=$(value "$against" layer_relative_l2_max)"
    paths+=" alternating_rtf10_$key=$(value "$against" alternating_rtf10)"
    paths+=" alternating_rtf10_avx2_beside_$key=$(value "$against" alternating_rtf10_reference)"
  fi
  if [ -n "$peak" ]; then
    paths+=" ${of}_$key=$(share "$(value "$one" encoder_gflops)" "$(value "$vnni8" $peak)")"
    paths+=" ${of}_2t_$key=$(share "$(value "$pair" encoder_gflops)" "$(value "$vnni2" $peak)")"
  fi
done
# How many times faster the AVX2 integer path is than the AVX2 bfloat16 path (time over time):
# from their requests in turn, and from the runs one after the other.
speedup() { share "$(value "$paths" "$1")" "$(value "$paths" "$2")"; }
if [[ $paths == *alternating_rtf10_avx2_int8=* ]]; then
  paths+=" avx2_int8_speedup=$(speedup alternating_rtf10_avx2_beside_avx2_int8 alternating_rtf10_avx2_int8)"
  paths+=" avx2_int8_speedup_runs=$(speedup rtf10_avx2 rtf10_avx2_int8)"
  paths+=" avx2_int8_speedup_runs_2t=$(speedup rtf10_2t_avx2 rtf10_2t_avx2_int8)"
  paths+=" avx2_int8_arithmetic_ratio=$(share "$(value "$vnni8" machine_gops_avx2_int8)" "$(value "$vnni8" machine_gflops_fma256)")"
fi

peak_of() { # the peak of the path that printed $1
  if [ -n "$(value "$1" machine_gops_int8)" ]; then value "$1" machine_gops_int8; else value "$1" machine_gflops; fi
}
stored=$(value "$all" encoder_stored_bytes)
echo "speech-runtime: rtf10=$(value "$all" rtf10) rtf10_bf16=$(value "$all_bf16" rtf10)" \
  "rtf60=$(value "$all" rtf60) rtf60_bf16=$(value "$all_bf16" rtf60)" \
  "rtf10_2t=$(value "$two" rtf10) rtf10_2t_bf16=$(value "$two_bf16" rtf10)" \
  "peak_rss_bytes=$(value "$all" peak_rss_bytes) peak_rss_bytes_bf16=$(value "$all_bf16" peak_rss_bytes)" \
  "encoder_gflops=$(value "$all" encoder_gflops) encoder_gflops_bf16=$(value "$all_bf16" encoder_gflops)" \
  "machine_gflops=$(value "$all" machine_gflops) machine_gops_int8=$(value "$all" machine_gops_int8)" \
  "encoder_peak_share=$(share "$(value "$all" encoder_gflops)" "$(peak_of "$all")")" \
  "encoder_peak_share_bf16=$(share "$(value "$all_bf16" encoder_gflops)" "$(value "$all_bf16" machine_gflops)")" \
  "kernels=$(value "$all" kernels) weight_bytes10=$(value "$all" weight_bytes10)" \
  "encoder_weight_bytes10=$(value "$all" encoder_weight_bytes10)" \
  "decoder_weight_bytes10=$(value "$all" decoder_weight_bytes10) encoder_stored_bytes=$stored" \
  "encoder_read_ratio10=$(share "$(value "$all" encoder_weight_bytes10)" "$stored")" \
  "weight_gbps10=$(value "$all" weight_gbps10) bytes_per_flop10=$(value "$all" bytes_per_flop10)" \
  "outside_ms10=$(value "$all" outside_ms10) outside_ms10_bf16=$(value "$all_bf16" outside_ms10)" \
  "decoder_ms10=$(value "$all" decoder_ms10) decoder_ms10_bf16=$(value "$all_bf16" decoder_ms10)" \
  "encoder_gflop=$(value "$all" encoder_gflop)" \
  "machine_gflops_2t=$(value "$two" machine_gflops) machine_gops_int8_2t=$(value "$two" machine_gops_int8)" \
  "read_gbps_8t=$(value "$read8" read_gbps) read_gbps_2t=$(value "$read2" read_gbps)" \
  "layer_cosine_min=$(value "$accuracy" layer_cosine_min)" \
  "layer_relative_l2_max=$(value "$accuracy" layer_relative_l2_max)" \
  "encoder_cosine=$(value "$accuracy" encoder_cosine)" \
  "alternating_rtf10=$(value "$accuracy" alternating_rtf10)" \
  "alternating_rtf10_bf16=$(value "$accuracy" alternating_rtf10_reference)" \
  "machine_gops_vnni=$(value "$vnni8" machine_gops_vnni)" \
  "machine_gops_vnni_2t=$(value "$vnni2" machine_gops_vnni)" \
  "machine_gops_vnni256=$(value "$vnni8" machine_gops_vnni256)" \
  "machine_gops_vnni256_2t=$(value "$vnni2" machine_gops_vnni256)" \
  "machine_gops_avx2_int8=$(value "$vnni8" machine_gops_avx2_int8)" \
  "machine_gops_avx2_int8_2t=$(value "$vnni2" machine_gops_avx2_int8)" \
  "machine_gflops_fma256=$(value "$vnni8" machine_gflops_fma256)" \
  "machine_gflops_fma256_2t=$(value "$vnni2" machine_gflops_fma256)"$paths
