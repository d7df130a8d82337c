#!/usr/bin/env bash
# Builds the tree with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan and runs the
# unit and network tests there, but those labelled "nosan" (they crash on purpose). Extra arguments
# go to ctest. ZORB_ASAN_TARGETS (space-separated) builds only those targets.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${ZORB_ASAN_BUILD_DIR:-$ROOT/build-asan}"
export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=true
if [ ! -f "$BUILD/build.ninja" ]; then
  prefix=$(sed -n 's/^ZORB_LIBNODE_PREFIX:[A-Z]*=//p' "$ROOT/build/CMakeCache.txt" 2>/dev/null || true)
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DZORB_SANITIZE=ON -DZORB_BUILD_BENCHMARKS=OFF \
    ${prefix:+-DZORB_LIBNODE_PREFIX="$prefix"}
fi
cmake --build "$BUILD" ${ZORB_ASAN_TARGETS:+--target $ZORB_ASAN_TARGETS}
supp="$ROOT/tests/sanitizers"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0:allocator_may_return_null=1"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="suppressions=$supp/ubsan.supp:print_stacktrace=1:halt_on_error=1"
source "$ROOT/scripts/ctest-run.sh"
run_ctest xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir "$BUILD" --output-on-failure --timeout 900 -j "$(nproc)" -L 'unit|net' -LE nosan "$@"
