// Whole boots of OS loaders from Debian packages, put on a disk made with
// the standard tools and booted through an ordinary Boot#### option: each
// runs natively until it takes the machine over with ExitBootServices.
// A boot whose package is not installed is skipped, naming the package.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/machine/Machine.h"
#include "host/machine/MachineDescription.h"
#include "host/machine/Runner.h"
#include "tests/scenario/DebianLoaders.h"
#include "tests/support/TimelineEvents.h"

namespace qx::test {
namespace {

class DebianLoaderTest : public ::testing::Test {
 protected:
  // Boots the machine once; its timeline is machine_'s.
  host::RunResult boot(const LoaderBoot& loader) {
    machine_ = std::make_unique<host::Machine>(host::parseMachineDescription(loader.description, "/"));
    host::RunOptions once;
    once.maxBoots = 1;
    return host::Runner(*machine_, once).run();
  }
  std::vector<nlohmann::json> events(std::string_view kind) { return lastBootEvents(machine_->timeline(), kind); }
  std::string timeline() const { return machine_->timeline().toText(); }
  // The one image-services report of the boot.
  nlohmann::json services() {
    const auto reports = events("image-services");
    return reports.size() == 1 ? reports[0] : nlohmann::json();
  }
  bool screenShows(std::string_view text) {
    const auto lines = events("screen");
    return std::any_of(lines.begin(), lines.end(), [&](const nlohmann::json& line) {
      return line.value("text", std::string()).find(text) != std::string::npos;
    });
  }

  std::unique_ptr<host::Machine> machine_;
};

#define SKIP_WHEN_MISSING(loader) \
  if (!(loader).missing.empty()) GTEST_SKIP() << "NOT TESTED: " << (loader).missing

TEST_F(DebianLoaderTest, Memtest86PlusReachesExitBootServices) {
  const LoaderBoot memtest = memtestBoot(11);
  SKIP_WHEN_MISSING(memtest);
  const host::RunResult result = boot(memtest);
  EXPECT_EQ(result.outcome["kind"], "os-loader") << result.outcome.dump(2) << "\n" << timeline();
  EXPECT_EQ(result.outcome["device_path"], loaderPathText(*memtest.disk, memtest.option));
  EXPECT_EQ(events("exit-boot-services").size(), 1u);
}

TEST_F(DebianLoaderTest, TheKernelStubTakesItsCommandLineAndInitrdToExitBootServices) {
  const LoaderBoot kernel = kernelStubBoot(12);
  SKIP_WHEN_MISSING(kernel);
  const host::RunResult result = boot(kernel);
  EXPECT_EQ(result.outcome["kind"], "os-loader") << result.outcome.dump(2) << "\n" << timeline();
  EXPECT_EQ(result.outcome["device_path"], loaderPathText(*kernel.disk, kernel.option));
  EXPECT_EQ(events("exit-boot-services").size(), 1u);
  // The report shows the command line it was given and that it read the initrd whole.
  const nlohmann::json report = services();
  EXPECT_EQ(report["load_options"], kernel.option.optionalText);
  EXPECT_EQ(report["files"].value("\\EFI\\BOOT\\initrd.img", 0u), kInitrdBytes) << report.dump();
  EXPECT_TRUE(report["services"].contains("ExitBootServices")) << report.dump();
  // It seeds its randomisation from the machine's generator, and the
  // report names what it asked for and the machine lacks.
  EXPECT_GT(report["services"].value("Rng.GetRNG", 0u), 0u) << report.dump();
  const nlohmann::json& missing = report["missing_protocols"];
  EXPECT_TRUE(std::any_of(missing.begin(), missing.end(), [](const nlohmann::json& entry) {
    return entry.value("guid", "") == "F4560CF6-40EC-4B4A-A192-BF1D57D0B189" &&
           entry.value("name", "") == "EFI_MEMORY_ATTRIBUTE_PROTOCOL";
  })) << report.dump();
}

// Without "initrd=", the stub asks for Linux's initrd device and reads the
// initrd through its LoadFile2.
TEST_F(DebianLoaderTest, TheKernelStubReadsItsInitrdFromTheInitrdDevice) {
  const LoaderBoot kernel = kernelStubBootWithInitrdDevice(15);
  SKIP_WHEN_MISSING(kernel);
  const host::RunResult result = boot(kernel);
  EXPECT_EQ(result.outcome["kind"], "os-loader") << result.outcome.dump(2) << "\n" << timeline();
  const nlohmann::json report = services();
  EXPECT_EQ(report["load_options"], kKernelCommandLine);
  EXPECT_EQ(report["files"].value("VenMedia(5568e427-68fc-4f3d-ac74-ca555231cc68)", 0u), kInitrdBytes) << report.dump();
  EXPECT_GT(report["services"].value("LoadFile2.LoadFile", 0u), 0u) << report.dump();
}

TEST_F(DebianLoaderTest, GrubShowsItsMenuBootsTheSecondEntryAndItsKernelReachesExitBootServices) {
  const LoaderBoot grub = grubBoot(13, "Down,Enter");
  SKIP_WHEN_MISSING(grub);
  const host::RunResult result = boot(grub);
  ASSERT_EQ(result.outcome["kind"], "os-loader") << result.outcome.dump(2) << "\n" << timeline();
  EXPECT_EQ(result.outcome["device_path"], loaderPathText(*grub.disk, grub.option));
  EXPECT_TRUE(screenShows("GNU GRUB")) << timeline();
  EXPECT_TRUE(screenShows(" Rescue shell")) << timeline();
  EXPECT_TRUE(screenShows("*Debian GNU/Linux")) << "the second entry highlighted\n" << timeline();
  EXPECT_TRUE(screenShows("Loading initial ramdisk ...")) << timeline();
  EXPECT_FALSE(screenShows("error:")) << timeline();
  EXPECT_FALSE(screenShows("Nothing to rescue.")) << timeline();
  EXPECT_EQ(events("key").size(), 2u);
  EXPECT_EQ(events("exit-boot-services").size(), 1u);
  // GRUB reads the kernel and the initrd with its own file-system driver,
  // through the disk's Block I/O.
  const nlohmann::json report = services();
  uint64_t diskBytes = 0;
  for (const auto& [device, bytes] : report["disks"].items()) diskBytes += bytes.get<uint64_t>();
  EXPECT_GE(diskBytes, grub.kernelBytes + grub.initrdBytes) << report.dump();
  EXPECT_TRUE(report["services"].contains("ExitBootServices")) << report.dump();
}

// With the key script used up, GRUB polls its console for ever: the poll
// lets virtual time pass, so the boot ends as waiting for a key.
TEST_F(DebianLoaderTest, GrubWaitingForAKeyEndsTheBootAsAKeyWait) {
  const LoaderBoot grub = grubBoot(14, "Down");
  SKIP_WHEN_MISSING(grub);
  const host::RunResult result = boot(grub);
  EXPECT_EQ(result.outcome["kind"], "key-wait") << result.outcome.dump(2);
  EXPECT_NE(result.lastScreen.find("*Debian GNU/Linux"), std::string::npos) << result.lastScreen;
  EXPECT_GT(services()["services"].value("SimpleTextInputEx.ReadKeyStrokeEx", 0u), 0u) << services().dump();
}

}  // namespace
}  // namespace qx::test
