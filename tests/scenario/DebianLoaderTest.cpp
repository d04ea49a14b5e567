// Whole boots of OS loaders from Debian packages, put on a disk made with
// the standard tools and booted through an ordinary Boot#### option: each
// runs natively until it takes the machine over with ExitBootServices.

#include <gtest/gtest.h>

#include <filesystem>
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

}  // namespace
}  // namespace qx::test
