#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and boots with.
# Safe to run again: packages already present are skipped.
set -euo pipefail

packages=(
  build-essential cmake ninja-build clang libclang-rt-dev lld
  nlohmann-json3-dev libcli11-dev zlib1g-dev libdeflate-dev libgtest-dev libgmock-dev libbenchmark-dev
  efibootmgr efivar gdisk fdisk dosfstools mtools libtpms-dev libssl-dev memtest86+
  pkg-config libfuse3-dev fuse3 libxml2-dev libpng-dev libmimalloc-dev unifont llvm
  linux-image-amd64 grub-efi-amd64-bin clang-format clang-tidy
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "qx: installing ${missing[*]}" >&2
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
