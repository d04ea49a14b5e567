// The store a boot leaves in --nvram DIR is the one efibootmgr reads and
// writes through EFIVARFS_PATH: the options the firmware wrote are listed,
// and a BootNext set with efibootmgr is booted first and then gone.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

#include "tests/support/CommandRun.h"
#include "tests/support/ScratchFolder.h"

namespace qx::test {
namespace {

constexpr const char* kGlobalSuffix = "-8be4df61-93ca-11d2-aa0d-00e098032b8c";

class EfibootmgrRoundTripTest : public ::testing::Test {
 protected:
  CommandResult qxbdsBoot(const std::string& report) {
    return runCommand({QXBDS_TOOL_PATH, "boot", "--nvram", nvram_.string(), "--report", (work_ / report).string()});
  }
  // efibootmgr reads the directory named by EFIVARFS_PATH with a trailing slash.
  CommandResult efibootmgr(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "efibootmgr");
    return runCommand(arguments, {{"EFIVARFS_PATH", nvram_.string() + "/"}});
  }
  nlohmann::json report(const std::string& name) {
    std::ifstream in(work_ / name);
    return nlohmann::json::parse(in);
  }

  ScratchFolder scratch_{"qxbds-efibootmgr"};
  const std::filesystem::path& work_ = scratch_.path();
  const std::filesystem::path nvram_ = work_ / "nvram";
};

// The file paths of the images the boot manager started, in order.
std::vector<std::string> startedImages(const nlohmann::json& report) {
  std::vector<std::string> paths;
  for (const nlohmann::json& event : report["boots"][0]["events"]) {
    if (event["kind"] == "image-start" && !event.value("driver", false))
      paths.push_back(event.value("device_path", ""));
  }
  return paths;
}

TEST_F(EfibootmgrRoundTripTest, BootNextSetWithEfibootmgrIsBootedFirstAndThenGone) {
  const CommandResult first = qxbdsBoot("first.json");
  ASSERT_EQ(first.exitStatus, 0) << first.output;
  EXPECT_EQ(report("first.json")["boots"][0]["outcome"]["option"], "Boot0001");

  const CommandResult listed = efibootmgr({"-v"});
  ASSERT_EQ(listed.exitStatus, 0) << listed.output;
  EXPECT_NE(listed.output.find("BootOrder: 0001,0002"), std::string::npos) << listed.output;
  // What the OS sees right after the hand-off, as on hardware.
  EXPECT_NE(listed.output.find("BootCurrent: 0001"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("Boot0001* QX OS"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("Boot0002* QX Recovery"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("\\EFI\\qx\\qxloader.efi"), std::string::npos) << listed.output;

  const CommandResult next = efibootmgr({"-n", "0002"});
  ASSERT_EQ(next.exitStatus, 0) << next.output;
  ASSERT_TRUE(std::filesystem::exists(nvram_ / (std::string("BootNext") + kGlobalSuffix)));

  const CommandResult second = qxbdsBoot("second.json");
  ASSERT_EQ(second.exitStatus, 0) << second.output;
  const std::vector<std::string> started = startedImages(report("second.json"));
  ASSERT_FALSE(started.empty());
  EXPECT_TRUE(started.front().ends_with("/File(\\EFI\\qx\\recovery.efi)")) << started.front();
  EXPECT_FALSE(std::filesystem::exists(nvram_ / (std::string("BootNext") + kGlobalSuffix)));

  const CommandResult after = efibootmgr({});
  ASSERT_EQ(after.exitStatus, 0) << after.output;
  EXPECT_EQ(after.output.find("BootNext"), std::string::npos) << after.output;
  EXPECT_NE(after.output.find("BootOrder: 0001,0002"), std::string::npos) << after.output;
}

}  // namespace
}  // namespace qx::test
