#!/usr/bin/env bash
# Runs clang-tidy with the tree's .clang-tidy (bugprone, clang-analyzer) over
# the driver and the host, with the compile database of a build (./qx build
# makes build/). Prints each finding once and fails when there is one. Takes
# about ten minutes on two cores, so ./qx test does not run it.
#   scripts/tidy.sh [build-dir] [file-regex]    (default: build/, driver/ and host/)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
files="${2:-^$root/(driver|host)/}"
if [ ! -f "$build/compile_commands.json" ]; then
  echo "tidy: $build has no compile_commands.json; run ./qx build first" >&2
  exit 2
fi
output="$(mktemp)"
trap 'rm -f "$output"' EXIT
# run-clang-tidy prints each file's diagnostics in one piece; a header's
# findings come once for every file that includes it, hence the sort -u.
run-clang-tidy -p "$build" -j "${QXBDS_TIDY_JOBS:-$(nproc)}" -quiet "$files" >"$output" 2>&1 || true
findings="$(sed 's/\x1b\[[0-9;]*m//g' "$output" | grep -E '^/[^ ]+:[0-9]+:[0-9]+: (warning|error): ' | sort -u || true)"
if [ -n "$findings" ]; then
  echo "$findings"
  echo "tidy: $(echo "$findings" | wc -l) findings"
  exit 1
fi
echo "tidy: no findings"
