#pragma once
// The OS loaders of Debian packages that whole-boot tests and benchmarks
// boot natively: each put on a GPT disk with an EFI system partition made
// with the standard tools and reached through Boot0001 (LoaderMachine.h).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/scenario/DiskMachine.h"
#include "tests/scenario/LoaderMachine.h"
#include "tests/support/ScratchImage.h"

namespace qx::test {

struct LoaderBoot {
  // Why the boot cannot be set up ("install the package grub-efi-amd64-bin"),
  // or a tool's error; empty when the machine is ready.
  std::string missing;
  std::unique_ptr<EspDisk> disk;
  LoaderOption option;
  nlohmann::json description;
  // The files put on the partition for the loader to read.
  uint64_t kernelBytes = 0;
  uint64_t initrdBytes = 0;
  // The host file the description serves as the initrd device, if any.
  std::unique_ptr<ScratchImage> initrdFile;
};

// The initrd the kernel boots are given, as \EFI\BOOT\initrd.img; the EFI
// stub hands it on without looking inside.
inline constexpr uint64_t kInitrdBytes = 64 * 1024;
inline constexpr char kKernelCommandLine[] = "console=ttyS0 root=/dev/sda2 quiet";

// The newest /boot/vmlinuz-*-amd64 (package linux-image-amd64); empty when none.
std::filesystem::path installedKernel();

// memtest86+x64.efi (package memtest86+) as \EFI\BOOT\memtest.efi.
LoaderBoot memtestBoot(unsigned diskIndex);
// The kernel's EFI stub as \EFI\BOOT\vmlinuz.efi with the initrd beside it,
// and "initrd=\EFI\BOOT\initrd.img " plus kKernelCommandLine as the
// option's optional data.
LoaderBoot kernelStubBoot(unsigned diskIndex);
// The same kernel given only kKernelCommandLine, its initrd served by the
// machine's initrd device (the description's "initrd", a host file of
// kInitrdBytes).
LoaderBoot kernelStubBootWithInitrdDevice(unsigned diskIndex);
// GRUB made with grub-mkstandalone (package grub-efi-amd64-bin) as
// \EFI\BOOT\grubx64.efi, its grub.cfg a menu of two entries ("Rescue
// shell", then "Debian GNU/Linux" booting the kernel and initrd beside it
// with kKernelCommandLine), the description's key script `keys`.
LoaderBoot grubBoot(unsigned diskIndex, const std::string& keys);

}  // namespace qx::test
