#!/usr/bin/env bash
# The driver is firmware. Its ELF module may call nothing of the C or C++
# runtime but the memory intrinsics a compiler emits for struct copies and
# clears; its PE32+ image imports nothing at all, keeps W^X (no section both
# writable and executable) and has no global constructors, which no UEFI
# loader would run.
set -euo pipefail
build="$1"
module="$build/libqxbds_driver_module.so"
image="$build/qxbds-driver.efi"
[ -f "$module" ] || { echo "no driver module at $module"; exit 1; }
[ -f "$image" ] || { echo "no driver image at $image"; exit 1; }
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

headers=$(llvm-readobj --file-headers --coff-imports --sections "$image")
status=0
if ! grep -q 'Subsystem: IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER' <<<"$headers"; then
  echo "the driver image is not an EFI boot-service driver"
  status=1
fi
imports=$(awk '/^Import \{/ {getline; sub(/^ *Name: /, ""); print}' <<<"$headers")
if [ -n "$imports" ]; then
  echo "the driver image imports from: $imports"
  status=1
fi
writable_code=$(awk '/^  Section \{/ {name = ""; w = 0; x = 0}
                     /^    Name: / {name = $2}
                     /IMAGE_SCN_MEM_WRITE/ {w = 1}
                     /IMAGE_SCN_MEM_EXECUTE/ {x = 1}
                     /^  \}/ {if (w && x) print name}' <<<"$headers")
if [ -n "$writable_code" ]; then
  echo "the driver image has sections both writable and executable: $writable_code"
  status=1
fi
constructors=$(find "$build/efi-objects/qxbds-driver" -name '*.obj' -print0 | xargs -0 llvm-objdump --section-headers |
  awk '/file format/ {file = $1} /\.CRT\$XC/ {print "  " file}' | sort -u)
if [ -n "$constructors" ]; then
  echo "the driver has global constructors in:"
  echo "$constructors"
  status=1
fi
[ "$status" -eq 0 ] && echo "driver image imports nothing; sections: $(awk '/^    Name: / {printf "%s ", $2}' <<<"$headers")"
exit "$status"
