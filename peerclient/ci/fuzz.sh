#!/bin/sh
# Builds the signalling and connection dispatcher fuzz targets with clang (libFuzzer, ASan,
# UBSan) in their own build folder and runs each for a bounded time.
# Usage: fuzz.sh [SECONDS] (default 60, per target).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${TARNLINK_FUZZ_BUILD:-$root/build-tarnlink-fuzz}
seconds=${1:-60}
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S "$root" -B "$build" -G Ninja -DHALVANE_MODULES=peerclient -DTARNLINK_FUZZ=ON \
  -DHALVANE_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" -j"$(nproc)" --target tarnlink_signalling_fuzzer tarnlink_connection_fuzzer
cd "$build"
scratch="$build/fuzz-scratch"
for target in signalling connection; do
  corpus="$build/fuzz-corpus-$target"
  mkdir -p "$corpus"
  rm -rf "$scratch"
  mkdir -p "$scratch"
  TARNLINK_FUZZ_SCRATCH="$scratch" UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "./bin/tarnlink_${target}_fuzzer" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$corpus"
  echo "fuzz $target: ${seconds}s without a finding"
done
rm -rf "$scratch"
