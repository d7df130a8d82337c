# Sourced by the test scripts. run_ctest runs its arguments (a ctest command) with the output also kept
# in a log; when it fails, the failing tests' own failure lines are repeated at the end, where a
# shortened CI log still shows them.
run_ctest() {
  local log rc=0
  log=$(mktemp)
  "$@" 2>&1 | tee "$log" || rc=$?
  if [ "$rc" -ne 0 ]; then
    echo "---- failure lines, repeated from above ----"
    grep -E '^(FAIL!|XPASS|QFATAL)|^   Loc: |^\[  FAILED|ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|\*\*\*(Failed|Timeout|Exception)' \
      "$log" | tail -80 || true
  fi
  rm -f "$log"
  return "$rc"
}
