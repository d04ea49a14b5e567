#!/usr/bin/env bash
# A longer fuzz campaign than ./qx test runs: every fuzz target of the
# sanitizer build, all in parallel for SECONDS each, each on its corpus in
# the build folder (kept between campaigns) and the seeds in fuzz/corpus.
# Prints, per target, the inputs run and the coverage reached, and names the
# targets that found something (their crash inputs are in the build folder).
#
#   scripts/fuzz-campaign.sh SECONDS [JOBS]
#
# JOBS (default: the number of processors) is how many targets run at once.
set -u
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:?usage: scripts/fuzz-campaign.sh SECONDS [JOBS]}"
jobs="${2:-$(nproc)}"
san_build="${QXBDS_SAN_BUILD_DIR:-$root/build-san}"

if [ ! -f "$san_build/build.ninja" ]; then
  CXX=clang++ cmake -S "$root" -B "$san_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DQXBDS_SANITIZE=ON -DQXBDS_FUZZ=ON >/dev/null || exit 1
fi
cmake --build "$san_build" -j "$jobs" -- --quiet || exit 1

logs="$san_build/fuzz-campaign"
mkdir -p "$logs"
run_target() {
  local target="$1" name seeds max_len dirs
  name="$(basename "$target")"
  mkdir -p "$san_build/corpus/$name" "$logs/$name-crashes"
  seeds="$root/fuzz/corpus/${name#fuzz_}"
  dirs=("$san_build/corpus/$name"); [ -d "$seeds" ] && dirs+=("$seeds")
  max_len="$(awk -v n="${name#fuzz_}" '$1 == n { print "-max_len=" $2 }' "$root/scripts/fuzz-max-len.txt")"
  "$target" -max_total_time="$seconds" -print_final_stats=1 -close_fd_mask=3 $max_len \
    -artifact_prefix="$logs/$name-crashes/" "${dirs[@]}" >"$logs/$name.log" 2>&1
  echo $? >"$logs/$name.status"
}
export -f run_target
export seconds root san_build logs

ls "$san_build"/fuzz_* | xargs -P "$jobs" -I{} bash -c 'run_target "$1"' _ {}

found=0
printf '%-28s %14s %8s %8s  %s\n' target execs coverage features result
for log in "$logs"/fuzz_*.log; do
  name="$(basename "$log" .log)"
  execs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')"
  cov="$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$')"
  ft="$(grep -o 'ft: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$')"
  result=ok
  if [ "$(cat "$logs/$name.status")" != 0 ]; then result="FOUND (see $log)"; found=$((found + 1)); fi
  printf '%-28s %14s %8s %8s  %s\n' "$name" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$result"
done
[ "$found" = 0 ]
