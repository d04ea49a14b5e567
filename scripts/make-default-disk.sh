#!/usr/bin/env bash
# Makes the default machine's SATA disk: a 1 GiB GPT disk (a sparse file)
# with a 512 MiB FAT32 EFI system partition holding the machine's loaders and
# an empty Linux root partition. The partition GUID, start and size are the
# ones of the HD() node in the boot options of host/machine/default-machine.json.
#   make-default-disk.sh QXBDS_IMAGES MACHINE.json OUTPUT.img
set -euo pipefail
images_tool="$1" machine="$2" output="$3"
# sfdisk and mkfs.fat live in sbin, which a user's PATH often lacks.
PATH="$PATH:/usr/sbin:/sbin"

esp_guid=7D3A5C1E-92B4-4F0D-A6E8-3B1C5D7F9A20
esp_start=2048          # LBA; 0x800
esp_sectors=1048576     # 512 MiB; 0x100000
esp_offset=$((esp_start * 512))

work="$(mktemp -d)"
trap 'rm -rf "$work" "$output.partial"' EXIT
"$images_tool" "$machine" "$work/images"

mkdir -p "$(dirname "$output")"
disk="$output.partial"
rm -f "$disk"
truncate -s 1G "$disk"
sfdisk -q "$disk" <<TABLE
label: gpt
label-id: 51580000-0000-4000-8000-000000000001
start=$esp_start, size=$esp_sectors, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B, uuid=$esp_guid, name="EFI System Partition"
type=0FC63DAF-8483-4772-8E79-3D69D8477DE4, uuid=51580000-0000-4000-8000-000000000002, name="QX root"
TABLE
# mkfs.fat warns that the file goes on past the partition, which is meant.
mkfs.fat -F 32 -n ESP -i 51580001 --offset "$esp_start" "$disk" $((esp_sectors / 2)) 2>&1 >/dev/null |
  { grep -v '^Warning: block count mismatch' || true; } >&2

esp="$disk@@$esp_offset"
mmd -i "$esp" ::/EFI ::/EFI/qx ::/EFI/BOOT
mcopy -i "$esp" "$work/images/qx-loader.efi" ::/EFI/qx/qxloader.efi
mcopy -i "$esp" "$work/images/qx-recovery.efi" ::/EFI/qx/recovery.efi
mcopy -i "$esp" "$work/images/removable-default.efi" ::/EFI/BOOT/BOOTX64.EFI

mv "$disk" "$output"
