#!/bin/sh
# Builds the workbook readers' fuzz targets with clang (libFuzzer, ASan, UBSan) in their own
# build folder and runs each for a bounded time: the .xlsx reader from the committed fixture
# workbooks, the .xls cell reader (in this process) from their workbook streams.
# Usage: fuzz.sh [SECONDS] (each target; default 60); EXCEL_FUZZ_JOBS limits the build's parallelism.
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
cmake --build "$build" -j"${EXCEL_FUZZ_JOBS:-$(nproc)}" --target excel_workbook_fuzzer excel_biff_fuzzer
scratch="$build/fuzz-scratch"
rm -rf "$scratch"
mkdir -p "$scratch" "$build/fuzz-corpus-workbook" "$build/fuzz-corpus-biff"
cp "$root"/platform/excel/tests/fixtures/*.xlsx "$build/fuzz-corpus-workbook"/
cp "$root"/platform/excel/fuzz/seeds/*.biff "$build/fuzz-corpus-biff"/
for target in workbook biff; do
  EXCEL_FUZZ_SCRATCH="$scratch" UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$build/bin/excel_${target}_fuzzer" -max_total_time="$seconds" -max_len=131072 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/$target-" "$build/fuzz-corpus-$target"
done
rm -rf "$scratch"
echo "fuzz workbook and biff: ${seconds}s each without a finding"
