#!/usr/bin/env bash
# Builds every fuzz target with clang's libFuzzer in build-fuzz and runs each for a short budget
# (ZORB_FUZZ_SECONDS, default 10) over a scratch copy of its seed corpus.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${ZORB_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
seconds="${ZORB_FUZZ_SECONDS:-10}"
export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=true
if ! ls "$ROOT"/fuzz/*/*Fuzz.cpp >/dev/null 2>&1; then
  echo "fuzz: no targets"
  exit 0
fi
if [ ! -f "$BUILD/build.ninja" ]; then
  prefix=$(sed -n 's/^ZORB_LIBNODE_PREFIX:[A-Z]*=//p' "$ROOT/build/CMakeCache.txt" 2>/dev/null || true)
  CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -G Ninja -DZORB_FUZZ=ON \
    ${prefix:+-DZORB_LIBNODE_PREFIX="$prefix"}
fi
# Only the fuzz programs and what they link: the rest of the tree is not needed here.
targets=()
for source in "$ROOT"/fuzz/*/*Fuzz.cpp; do
  targets+=("fuzz-$(basename "$source" .cpp)")
done
cmake --build "$BUILD" --target "${targets[@]}"
export ASAN_OPTIONS="detect_leaks=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
for source in "$ROOT"/fuzz/*/*Fuzz.cpp; do
  name=$(basename "$source" .cpp)
  corpus="$(dirname "$source")/corpus/${name%Fuzz}"
  work="$scratch/$name"
  mkdir -p "$work"
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
  if "$BUILD/fuzz/fuzz-$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$scratch/$name-" "$work" >"$scratch/$name.log" 2>&1; then
    echo "fuzz: $name ok ($(ls "$work" | wc -l) corpus files)"
  else
    echo "fuzz: $name FAILED"; tail -40 "$scratch/$name.log"
    failed=$((failed + 1))
  fi
done
[ "$failed" -eq 0 ]
