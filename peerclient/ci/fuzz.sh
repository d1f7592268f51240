#!/bin/sh
# Builds the signalling and connection dispatcher fuzz targets with clang (libFuzzer, ASan,
# UBSan) in their own build folder and runs each for a bounded time. Both take sequences of
# datagrams (up to about 30 full ones) and mutate them step by step; their seeds are
# exchanges recorded between their two clients. The signalling target's client has its
# connection table, so connection commands in direct messages reach the handshake; the
# connection target also gets a few folder requests that, with a dictionary, aim at the
# links out of its scratch folder and at CP936 names.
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
cmake --build "$build" -j"$(nproc)" --target tarnlink_signalling_fuzzer tarnlink_connection_fuzzer tarnlink_fuzz_seeds
cd "$build"
scratch="$build/fuzz-scratch"
rm -rf "$scratch" "$scratch-outside"
mkdir -p "$scratch"

# seed FILE FORMAT SIZE: one datagram of SIZE bytes from the peer, printf FORMAT then zeros.
seed() {
  printf "$2" > "$1.body"
  body=$(wc -c < "$1.body")
  { printf '\000'
    printf "\\$(printf %03o $(($3 % 256)))\\$(printf %03o $(($3 / 256)))"
    cat "$1.body"
    head -c $(($3 - body)) /dev/zero; } > "$1"
  rm -f "$1.body"
}
corpus="$build/fuzz-corpus-connection"
mkdir -p "$corpus"
seed "$corpus/seed-size-through-link" '\063out\\secret.txt' 513
seed "$corpus/seed-list-mid-link" '\053\000\000\000\000mid\\deep' 517
seed "$corpus/seed-cd-shallow" '\055\234\134' 513
seed "$corpus/seed-mkdir-in-shallow" '\057\234\134\\sub' 513
seed "$corpus/seed-size-east" '\063\226\174.txt' 513
seed "$corpus/seed-delete-file-link" '\065secret.txt' 513
seed "$corpus/seed-remove-out" '\061out\\sub' 513
mkdir -p "$build/fuzz-corpus-signalling"
TARNLINK_FUZZ_SCRATCH="$scratch" ./bin/tarnlink_fuzz_seeds "$corpus" "$build/fuzz-corpus-signalling"
dictionary="$build/fuzz-folder.dict"
cat > "$dictionary" <<'DICT'
"out"
"mid\\deep"
"secret.txt"
"sub"
"\x96\x7C.txt"
"\x9C\x5C"
"..\\"
DICT

for target in signalling connection; do
  corpus="$build/fuzz-corpus-$target"
  mkdir -p "$corpus"
  rm -rf "$scratch" "$scratch-outside"
  mkdir -p "$scratch"
  options="-max_len=32768"
  [ "$target" = connection ] && options="$options -dict=$dictionary"
  TARNLINK_FUZZ_SCRATCH="$scratch" UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "./bin/tarnlink_${target}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 $options "$corpus"
  echo "fuzz $target: ${seconds}s without a finding"
done
rm -rf "$scratch" "$scratch-outside"
