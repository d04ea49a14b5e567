#!/usr/bin/env bash
# The driver is firmware: it may call nothing of the C or C++ runtime but the
# memory intrinsics a compiler emits for struct copies and clears.
set -euo pipefail
build="$1"
module="$build/libqxbds_driver_module.so"
[ -f "$module" ] || { echo "no driver module at $module"; exit 1; }
allowed='^(memcpy|memset|memmove|memcmp)$'
bad=$(nm -D --undefined-only "$module" | awk '{print $NF}' | sed 's/@.*//' | grep -Ev "$allowed" || true)
if [ -n "$bad" ]; then
  echo "the driver module needs symbols outside the firmware boundary:"
  echo "$bad" | c++filt
  exit 1
fi
# Linked with -nostdlib, the module may not pull in any shared library
# either (libstdc++, libc and its allocator included).
needed=$(readelf -d "$module" | awk '/\(NEEDED\)/ {print $NF}' || true)
if [ -n "$needed" ]; then
  echo "the driver module links shared libraries: $needed"
  exit 1
fi
echo "driver module needs only: $(nm -D --undefined-only "$module" | awk '{print $NF}' | tr '\n' ' ')"
