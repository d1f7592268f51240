#!/bin/sh
# Builds peerclient alone with ThreadSanitizer in its own build folder and runs the
# suites that use real threads (loopback clients and connections, the shared library,
# host processes).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${TARNLINK_TSAN_BUILD:-$root/build-tarnlink-tsan}
cmake -S "$root" -B "$build" -G Ninja -DHALVANE_MODULES=peerclient -DHALVANE_TSAN=ON \
  -DHALVANE_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir "$build" -j"$(nproc)" --output-on-failure -R 'Loopback|SharedLibrary|Processes|exports_only|Connections|FolderService|SqlRelay'
