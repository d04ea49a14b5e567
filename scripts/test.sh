#!/usr/bin/env bash
# Runs every check of the project: the unit and scenario tests (the scenarios
# with each form of the driver), the driver's freestanding and layer checks,
# the whole suite again under ASan/UBSan, and each fuzz target for a short
# while. Ends with one "N passed, N failed" line.
#
# The fuzz stage shares one budget among the targets (QXBDS_FUZZ_BUDGET_SECONDS, 480 by
# default: CI may have 2 cores and 90 minutes for everything), so adding a target does not
# make the stage longer; QXBDS_FUZZ_SECONDS sets the time per target instead. The long
# campaign is scripts/fuzz-campaign.sh.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
san_build="${QXBDS_SAN_BUILD_DIR:-$root/build-san}"
fuzz_budget="${QXBDS_FUZZ_BUDGET_SECONDS:-480}"
jobs="$(nproc)"
passed=0
failed=0
failures=()

check() { # name, command...
  local name="$1"; shift
  echo "== $name"
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); failures+=("$name"); echo "FAILED: $name"; fi
}

run_gtest() { # directory, binary, label, environment...
  local directory="$1" binary="$2" label="$3"
  shift 3
  local output
  output="$(mktemp)"
  (cd "$directory" && env "$@" "$binary" --gtest_brief=1) 2>&1 | tee "$output"
  local status=${PIPESTATUS[0]}
  local ok bad
  ok=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p' "$output" | tail -1)
  bad=$(sed -n 's/^\[  FAILED  \] \([0-9]*\) test.*/\1/p' "$output" | tail -1)
  passed=$((passed + ${ok:-0}))
  failed=$((failed + ${bad:-0}))
  local test
  while read -r test; do failures+=("$label: $test"); done \
    < <(sed -n 's/^\[  FAILED  \] \([^ ]*\.[^ ]*\).*/\1/p' "$output" | sort -u)
  if [ "$status" -ne 0 ] && [ -z "$bad" ]; then
    failed=$((failed + 1)); failures+=("$label exited $status"); echo "FAILED: $label exited $status"
  fi
  rm -f "$output"
}

echo "== unit and scenario tests"
run_gtest "$build" "$build/qxbds_tests" "tests"

# The run above boots the driver's PE32+ image; the whole boots run again
# with its ELF module, which the sanitizer build below also uses.
scenario_suites=$(grep -ho '^TEST[_PF]*([A-Za-z0-9_]*' "$root"/tests/scenario/*.cpp | sed 's/.*(//' | sort -u |
  sed 's/.*/*&.*/' | paste -sd: -)
echo "== scenario tests with the driver's ELF module"
run_gtest "$build" "$build/qxbds_tests" "scenario tests (ELF module)" QXBDS_DRIVER_FORM=elf GTEST_FILTER="$scenario_suites"

check "driver is freestanding" "$root/scripts/check-freestanding.sh" "$build"
check "driver layers include only downwards" "$root/scripts/check-layers.sh"
check "driver statuses are BDS_NODISCARD" "$root/scripts/check-nodiscard.sh"

echo "== sanitizer and fuzz build (clang, ASan + UBSan)"
if [ ! -f "$san_build/build.ninja" ]; then
  CXX=clang++ cmake -S "$root" -B "$san_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DQXBDS_SANITIZE=ON -DQXBDS_FUZZ=ON >/dev/null
fi
cmake "$san_build" -DQXBDS_WERROR=ON >/dev/null # CI builds with warnings as errors
if cmake --build "$san_build" -j "$jobs" -- --quiet; then
  passed=$((passed + 1))
  echo "== unit and scenario tests under ASan + UBSan"
  run_gtest "$san_build" "$san_build/qxbds_tests" "sanitized tests" ASAN_OPTIONS=detect_leaks=1
  targets=("$san_build"/fuzz_*)
  fuzz_seconds="${QXBDS_FUZZ_SECONDS:-$(( fuzz_budget / ${#targets[@]} > 1 ? fuzz_budget / ${#targets[@]} : 1 ))}"
  for target in "${targets[@]}"; do
    [ -x "$target" ] || continue
    name="$(basename "$target")"
    corpus="$san_build/corpus/$name"
    mkdir -p "$corpus"
    seeds="$root/fuzz/corpus/${name#fuzz_}"
    dirs=("$corpus"); [ -d "$seeds" ] && dirs+=("$seeds")
    max_len="$(awk -v n="${name#fuzz_}" '$1 == n { print "-max_len=" $2 }' "$root/scripts/fuzz-max-len.txt")"
    # A finding's input goes to the build folder, not to where the script was started.
    mkdir -p "$san_build/fuzz-findings"
    check "$name for ${fuzz_seconds}s" "$target" -max_total_time="$fuzz_seconds" -print_final_stats=0 \
      -close_fd_mask=3 -artifact_prefix="$san_build/fuzz-findings/$name-" $max_len "${dirs[@]}"
  done
else
  failed=$((failed + 1)); failures+=("sanitizer build"); echo "FAILED: sanitizer build"
fi

echo
# Repeated at the end so the last lines of a long run name what failed.
for failure in "${failures[@]}"; do echo "FAILED: $failure"; done
echo "test: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
