#!/bin/sh
# Builds the audio player and the platform layers it stands on with AddressSanitizer and
# UndefinedBehaviorSanitizer in their own build folder, and runs their tests: no timer,
# engine callback or event may touch a control after it is gone.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${SONELLE_ASAN_BUILD:-$root/build-audioplayer-asan}
cmake -S "$root" -B "$build" -G Ninja -DHALVANE_SANITIZE=ON \
  -DHALVANE_MODULES="audioplayer;platform/player;platform/com;platform/registry;platform/text;platform/eventloop;platform/testdesktop;platform/testaudio" \
  -DHALVANE_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Only the folders named above (other top-level folders are configured regardless).
cmake --build "$build" -j"$(nproc)" --target audioplayer/all platform/all
for dir in audioplayer platform; do
  ASAN_OPTIONS="halt_on_error=1:detect_leaks=1" UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
    ctest --test-dir "$build/$dir" -j"$(nproc)" --output-on-failure -LE gui
done
# The player's desktop tests too (a control released from a widget event on the library's own
# loop), without leak checks: GTK and fontconfig keep their caches until the process ends.
ASAN_OPTIONS="halt_on_error=1:detect_leaks=0" UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
  ctest --test-dir "$build/audioplayer" -j"$(nproc)" --output-on-failure -L gui
