#!/bin/sh
# Builds the HID layer with AddressSanitizer and UndefinedBehaviorSanitizer in its own
# build folder and runs its tests: a device's read thread and the writes of the loop
# thread share one descriptor, and nothing they touch may be freed twice or too early.
set -eu
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${HID_ASAN_BUILD:-$root/build-hid-asan}
cmake -S "$root" -B "$build" -G Ninja -DHALVANE_SANITIZE=ON \
  -DHALVANE_MODULES="platform/hid;platform/eventloop" \
  -DHALVANE_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target platform_hid_test
ASAN_OPTIONS="halt_on_error=1:detect_leaks=1" UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
  ctest --test-dir "$build/platform/hid" -j"$(nproc)" --output-on-failure
