#!/usr/bin/env bash
# Builds every fuzz target with clang++, libFuzzer, ASan and UBSan, then runs each one for a fixed
# number of inputs from its seed corpus. Exits non-zero on the first crash or sanitizer report.
#
#   fuzz/run-all.sh <builddir> [runs]
#
# When <builddir> holds no configured build yet, the script configures it itself with:
#   cmake -S . -B <builddir> -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
#     -DTOLVA_BUILD_FUZZ=ON -DTOLVA_BUILD_TESTS=OFF -DTOLVA_BUILD_BENCH=OFF -DTOLVA_BUILD_EXAMPLES=OFF \
#     "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fsanitize=fuzzer-no-link -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
#     "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" "-DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=address,undefined"
# and builds it with `cmake --build <builddir>`.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:?usage: fuzz/run-all.sh <builddir> [runs]}"
runs="${2:-100000}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac

san="-fsanitize=address,undefined"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTOLVA_BUILD_FUZZ=ON -DTOLVA_BUILD_TESTS=OFF -DTOLVA_BUILD_BENCH=OFF -DTOLVA_BUILD_EXAMPLES=OFF \
    "-DCMAKE_CXX_FLAGS=$san -fsanitize=fuzzer-no-link -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
    "-DCMAKE_EXE_LINKER_FLAGS=$san" "-DCMAKE_SHARED_LINKER_FLAGS=$san"
fi
# The schema compiler runs during the build with the same sanitizers; its exit-time leaks are not
# what this script looks for.
ASAN_OPTIONS=detect_leaks=0 cmake --build "$build"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
status=0
found=0
for corpus in "$root"/fuzz/corpus/*/; do
  name="$(basename "$corpus")"
  exe="$(find "$build" -type f -name "$name" -perm -u+x | head -n 1)"
  if [ -z "$exe" ]; then
    echo "fuzz: no executable for corpus $name" >&2
    status=1
    continue
  fi
  found=$((found + 1))
  # A scratch corpus keeps the seeds in the tree untouched.
  scratch="$(mktemp -d)"
  echo "fuzz: $name, $runs runs"
  if ! "$exe" -runs="$runs" -max_len=512 -timeout=10 -print_final_stats=0 \
      -artifact_prefix="$build/$name-" "$scratch" "$corpus" >"$build/$name.log" 2>&1; then
    echo "fuzz: $name FAILED; log follows" >&2
    tail -n 60 "$build/$name.log" >&2
    status=1
  fi
  rm -rf "$scratch"
done
if [ "$found" -eq 0 ]; then
  echo "fuzz: no targets found" >&2
  status=1
fi
exit "$status"
