#!/usr/bin/env bash
# Runs the whole test suite of a configured build (scripts/setup.sh builds it).
# GL tests need a display: the suite runs inside a virtual X server.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${ZORB_BUILD_DIR:-$ROOT/build}"
jobs=$(nproc)
exec xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir "$BUILD" --output-on-failure --timeout 600 -j "$jobs" "$@"
