#!/usr/bin/env bash
# Runs everything CI checks on a configured build (scripts/setup.sh builds it): the whole suite,
# then the unit and network tests again under AddressSanitizer and UndefinedBehaviorSanitizer,
# then each fuzz target briefly. Arguments go to the first ctest run alone and skip the other two
# (scripts/test.sh -L unit runs just the unit tests); ZORB_SKIP_SANITIZE=1 / ZORB_SKIP_FUZZ=1 skip
# those passes. GL tests need a display: the suites run inside a virtual X server.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${ZORB_BUILD_DIR:-$ROOT/build}"
jobs=$(nproc)
export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=true

source "$ROOT/scripts/ctest-run.sh"
run_ctest xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir "$BUILD" --output-on-failure --timeout 600 -j "$jobs" "$@"
[ $# -eq 0 ] || exit 0

if [ "${ZORB_SKIP_SANITIZE:-0}" != 1 ]; then
  "$ROOT/scripts/sanitize.sh"
fi
if [ "${ZORB_SKIP_FUZZ:-0}" != 1 ]; then
  "$ROOT/scripts/fuzz.sh"
fi
