/*
 * Prepares disks and machine descriptions for booting installed loaders. Each builder checks that
 * its package is there, makes an EspDisk, copies files onto it and then has describe() derive the
 * machine from the disk and the option. Failures are not thrown by the builders' own checks but
 * returned as text in `missing`, which callers must test before using the disk or description. The
 * kernel and GRUB builders share kernelDisk() and add their own option, initrd device or key
 * script.
 */
#include "tests/scenario/DebianLoaders.h"

#include <cstdlib>
#include <fstream>

namespace qx::test {
namespace {

// A kernel, its initrd and a standalone GRUB fit a 32 MiB FAT16 partition.
constexpr uint64_t kKernelEspLba = 64 * 1024;

// As grub-mkconfig writes an entry: the partition maps and file systems it
// needs, its root found by a file on it (a standalone GRUB starts on its
// own memdisk).
std::string grubConfig() {
  // The second raw string opens with a line break, which ends the linux command right after
  // kKernelCommandLine.
  return std::string(R"(set timeout=30
insmod part_gpt
insmod fat
insmod efi_gop
menuentry 'Rescue shell' {
  echo 'Nothing to rescue.'
}
menuentry 'Debian GNU/Linux' {
  search --no-floppy --set=root --file /EFI/BOOT/vmlinuz.efi
  echo 'Loading Linux ...'
  linux /EFI/BOOT/vmlinuz.efi )") +
         kKernelCommandLine + R"(
  echo 'Loading initial ramdisk ...'
  initrd /EFI/BOOT/initrd.img
}
)";
}

LoaderBoot missing(std::string why) {
  LoaderBoot boot;
  boot.missing = std::move(why);
  return boot;
}

// A disk with the kernel and the initrd on it; `boot.missing` says what failed.
LoaderBoot kernelDisk(unsigned diskIndex) {
  const std::filesystem::path kernel = installedKernel();
  if (kernel.empty()) return missing("install the package linux-image-amd64 (scripts/setup.sh does)");
  LoaderBoot boot;
  boot.disk = std::make_unique<EspDisk>(numberedPartitionGuid(diskIndex), kKernelEspLba);
  if (!boot.disk->ok() || !boot.disk->copyFile(kernel, "::/EFI/BOOT/vmlinuz.efi")) return missing(boot.disk->error());
  const std::filesystem::path initrd = boot.disk->path().string() + ".initrd";
  // The temporary stream closes at the end of this statement, so all 65536 bytes are in the file
  // before copyFile reads it.
  std::ofstream(initrd) << std::string(kInitrdBytes, 'i');
  // The result is kept rather than returned on at once, so that the scratch file is removed on
  // failure too.
  const bool copied = boot.disk->copyFile(initrd, "::/EFI/BOOT/initrd.img");
  std::filesystem::remove(initrd);
  if (!copied) return missing(boot.disk->error());
  boot.kernelBytes = std::filesystem::file_size(kernel);
  boot.initrdBytes = kInitrdBytes;
  return boot;
}

// Needs boot.disk to be set, and replaces the whole description, so extra entries such as "initrd"
// or "keys" must be added after this call.
void describe(LoaderBoot& boot, LoaderOption option) {
  boot.option = std::move(option);
  boot.description = loaderMachine(*boot.disk, boot.option);
}

}  // namespace

std::filesystem::path installedKernel() {
  std::filesystem::path newest;
  // With an error code, an unreadable or absent /boot gives an empty range instead of an
  // exception, and the result stays empty.
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/boot", ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("vmlinuz-", 0) == 0 && name.ends_with("-amd64") && entry.path() > newest) newest = entry.path();
  }
  return newest;
}

LoaderBoot memtestBoot(unsigned diskIndex) {
  const std::filesystem::path memtest = "/boot/memtest86+x64.efi";
  if (!std::filesystem::exists(memtest)) return missing("install the package memtest86+ (scripts/setup.sh does)");
  LoaderBoot boot;
  boot.disk = std::make_unique<EspDisk>(numberedPartitionGuid(diskIndex));
  if (!boot.disk->ok() || !boot.disk->copyFile(memtest, "::/EFI/BOOT/memtest.efi")) return missing(boot.disk->error());
  describe(boot, {"\\EFI\\BOOT\\memtest.efi", ""});
  return boot;
}

LoaderBoot kernelStubBoot(unsigned diskIndex) {
  LoaderBoot boot = kernelDisk(diskIndex);
  // A failed kernelDisk() carries no disk, which describe() would dereference; its reason is
  // passed on unchanged.
  if (!boot.missing.empty()) return boot;
  describe(boot, {"\\EFI\\BOOT\\vmlinuz.efi", std::string("initrd=\\EFI\\BOOT\\initrd.img ") + kKernelCommandLine});
  return boot;
}

LoaderBoot kernelStubBootWithInitrdDevice(unsigned diskIndex) {
  LoaderBoot boot = kernelDisk(diskIndex);
  if (!boot.missing.empty()) return boot;
  describe(boot, {"\\EFI\\BOOT\\vmlinuz.efi", kKernelCommandLine});
  // The description holds only the path, so the ScratchImage itself is kept in the LoaderBoot,
  // alongside the description that names it.
  boot.initrdFile = std::make_unique<ScratchImage>(kInitrdBytes);
  boot.description["initrd"] = boot.initrdFile->path().string();
  return boot;
}

LoaderBoot grubBoot(unsigned diskIndex, const std::string& keys) {
  // Both are needed: the x86_64-efi modules to build from and the grub-mkstandalone command on the
  // PATH.
  if (!std::filesystem::exists("/usr/lib/grub/x86_64-efi/normal.mod") ||
      std::system("command -v grub-mkstandalone >/dev/null 2>&1") != 0) {
    return missing("install the package grub-efi-amd64-bin (scripts/setup.sh does)");
  }
  LoaderBoot boot = kernelDisk(diskIndex);
  if (!boot.missing.empty()) return boot;
  const std::string config = boot.disk->path().string() + ".grub.cfg";
  const std::string grub = boot.disk->path().string() + ".grubx64.efi";
  std::ofstream(config) << grubConfig();
  // The last argument places the host's config file at boot/grub/grub.cfg in the image's memdisk,
  // where the standalone GRUB finds it.
  const bool made = std::system(("grub-mkstandalone -O x86_64-efi -o '" + grub + "' 'boot/grub/grub.cfg=" + config +
                                 "' >/dev/null 2>&1")
                                    .c_str()) == 0;
  // Skipped when the build failed, so that `made` and `copied` can be told apart below, after both
  // host files are removed.
  const bool copied = made && boot.disk->copyFile(grub, "::/EFI/BOOT/grubx64.efi");
  std::filesystem::remove(config);
  std::filesystem::remove(grub);
  if (!made) return missing("grub-mkstandalone failed");
  if (!copied) return missing(boot.disk->error());
  describe(boot, {"\\EFI\\BOOT\\grubx64.efi", ""});
  boot.description["keys"] = keys;
  return boot;
}

}  // namespace qx::test
