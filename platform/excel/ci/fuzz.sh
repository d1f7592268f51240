#!/bin/sh
# Builds the workbook reader's fuzz target with clang (libFuzzer, ASan, UBSan) in its own build
# folder and runs it for a bounded time from the committed fixture workbooks.
# Usage: fuzz.sh [SECONDS] (default 60).
set -eu
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${EXCEL_FUZZ_BUILD:-$root/build-excel-fuzz}
seconds=${1:-60}
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S "$root" -B "$build" -G Ninja -DHALVANE_MODULES="platform/text;platform/excel" -DHALVANE_EXCEL_FUZZ=ON \
  -DHALVANE_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" -j"$(nproc)" --target excel_workbook_fuzzer halvane-xls-reader
corpus="$build/fuzz-corpus-workbook"
scratch="$build/fuzz-scratch"
mkdir -p "$corpus"
rm -rf "$scratch"
mkdir -p "$scratch"
cp "$root"/platform/excel/tests/fixtures/*.xls* "$corpus"/
EXCEL_FUZZ_SCRATCH="$scratch" HALVANE_XLS_READER="$build/bin/halvane-xls-reader" UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  "$build/bin/excel_workbook_fuzzer" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$build/" "$corpus"
rm -rf "$scratch"
echo "fuzz workbook: ${seconds}s without a finding"
