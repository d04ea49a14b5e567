// Whole boots of OS loaders from Debian packages, put on a disk made with
// the standard tools and booted through an ordinary Boot#### option: each
// runs natively until it takes the machine over with ExitBootServices.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/machine/Machine.h"
#include "host/machine/MachineDescription.h"
#include "host/machine/Runner.h"
#include "tests/scenario/DiskMachine.h"
#include "tests/scenario/LoaderMachine.h"
#include "tests/support/TimelineEvents.h"

namespace qx::test {
namespace {

TEST(DebianLoaderTest, Memtest86PlusReachesExitBootServices) {
  const std::filesystem::path memtest = "/boot/memtest86+x64.efi";
  ASSERT_TRUE(std::filesystem::exists(memtest)) << "install the package memtest86+ (scripts/setup.sh does)";
  EspDisk disk(numberedPartitionGuid(11));
  ASSERT_TRUE(disk.ok()) << disk.error();
  ASSERT_TRUE(disk.copyFile(memtest, "::/EFI/BOOT/memtest.efi")) << disk.error();
  const LoaderOption option{"\\EFI\\BOOT\\memtest.efi", ""};
  host::Machine machine(host::parseMachineDescription(loaderMachine(disk, option), "/"));
  host::RunOptions once;
  once.maxBoots = 1;
  const host::RunResult result = host::Runner(machine, once).run();
  EXPECT_EQ(result.outcome["kind"], "os-loader") << result.outcome.dump(2) << "\n" << machine.timeline().toText();
  EXPECT_EQ(result.outcome["device_path"], loaderPathText(disk, option));
  EXPECT_EQ(lastBootEvents(machine.timeline(), "exit-boot-services").size(), 1u);
}

// The newest kernel image in /boot, as the Debian package linux-image-amd64
// installs it; empty when none is installed.
std::filesystem::path installedKernel() {
  std::filesystem::path newest;
  for (const auto& entry : std::filesystem::directory_iterator("/boot")) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("vmlinuz-", 0) == 0 && name.ends_with("-amd64") && entry.path() > newest) newest = entry.path();
  }
  return newest;
}

TEST(DebianLoaderTest, TheKernelStubTakesItsCommandLineAndInitrdToExitBootServices) {
  const std::filesystem::path kernel = installedKernel();
  ASSERT_FALSE(kernel.empty()) << "install the package linux-image-amd64 (scripts/setup.sh does)";
  EspDisk disk(numberedPartitionGuid(12), 64 * 1024);
  ASSERT_TRUE(disk.ok()) << disk.error();
  ASSERT_TRUE(disk.copyFile(kernel, "::/EFI/BOOT/vmlinuz.efi")) << disk.error();
  // The stub hands the initrd on without reading inside it.
  const std::filesystem::path initrd = disk.path().string() + ".initrd";
  std::ofstream(initrd) << std::string(64 * 1024, 'i');
  ASSERT_TRUE(disk.copyFile(initrd, "::/EFI/BOOT/initrd.img")) << disk.error();
  std::filesystem::remove(initrd);

  const std::string commandLine = "initrd=\\EFI\\BOOT\\initrd.img console=ttyS0 root=/dev/sda2 quiet";
  const LoaderOption option{"\\EFI\\BOOT\\vmlinuz.efi", commandLine};
  host::Machine machine(host::parseMachineDescription(loaderMachine(disk, option), "/"));
  host::RunOptions once;
  once.maxBoots = 1;
  const host::RunResult result = host::Runner(machine, once).run();
  EXPECT_EQ(result.outcome["kind"], "os-loader") << result.outcome.dump(2) << "\n" << machine.timeline().toText();
  EXPECT_EQ(result.outcome["device_path"], loaderPathText(disk, option));
  EXPECT_EQ(lastBootEvents(machine.timeline(), "exit-boot-services").size(), 1u);
  // The report shows the command line it was given and that it read the initrd whole.
  const auto services = lastBootEvents(machine.timeline(), "image-services");
  ASSERT_EQ(services.size(), 1u);
  EXPECT_EQ(services[0]["load_options"], "initrd=\\EFI\\BOOT\\initrd.img console=ttyS0 root=/dev/sda2 quiet");
  EXPECT_EQ(services[0]["files"].value("\\EFI\\BOOT\\initrd.img", 0), 64 * 1024) << services[0].dump();
  EXPECT_TRUE(services[0]["services"].contains("ExitBootServices")) << services[0].dump();
}

}  // namespace
}  // namespace qx::test
