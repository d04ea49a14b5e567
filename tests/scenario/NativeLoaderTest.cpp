// Whole boots of a real x64 EFI application, built with clang and lld-link
// for these tests, from a GPT disk with an EFI system partition, through an
// ordinary Boot#### option: its code runs natively against the firmware's
// tables until it takes the machine over or fails.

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

constexpr EFI_GUID kLoaderVariableGuid = {0x3F0A7B4C, 0x1D2E, 0x4F60, {0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7, 0x08}};

const std::filesystem::path kLoader = std::filesystem::path(QXBDS_TEST_IMAGES_DIR) / "native-test-loader.efi";

class NativeLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kLoader)) << kLoader << " was not built";
    ASSERT_TRUE(disk_.ok()) << disk_.error();
    ASSERT_TRUE(disk_.copyFile(kLoader, "::/EFI/BOOT/loader.efi")) << disk_.error();
    const std::filesystem::path payload = disk_.path().string() + ".payload";
    std::ofstream(payload) << "forty-two\n";
    ASSERT_TRUE(disk_.copyFile(payload, "::/EFI/BOOT/payload.txt")) << disk_.error();
    std::filesystem::remove(payload);
  }

  // Boots Boot0001, the loader with `options` as its load options.
  host::RunResult boot(const std::string& options) {
    const LoaderOption option{"\\EFI\\BOOT\\loader.efi", options};
    loaderPath_ = loaderPathText(disk_, option);
    machine_ = std::make_unique<host::Machine>(host::parseMachineDescription(loaderMachine(disk_, option), "/"));
    host::RunOptions once;
    once.maxBoots = 1;
    return host::Runner(*machine_, once).run();
  }

  std::vector<nlohmann::json> events(std::string_view kind) { return lastBootEvents(machine_->timeline(), kind); }

  EspDisk disk_{numberedPartitionGuid(7)};
  std::unique_ptr<host::Machine> machine_;
  std::string loaderPath_;
};

TEST_F(NativeLoaderTest, TakesTheMachineOverThroughExitBootServices) {
  const host::RunResult result = boot("boot");
  ASSERT_EQ(result.outcome["kind"], "os-loader") << result.outcome.dump(2) << "\n" << machine_->timeline().toText();
  EXPECT_EQ(result.outcome["option"], "Boot0001");
  EXPECT_EQ(result.outcome["device_path"], loaderPath_);
  EXPECT_EQ(result.exitCode, 0);
  // Its own code printed through ConOut, from a relocated pointer table, and
  // read the file beside it.
  EXPECT_NE(result.lastScreen.find("native test loader: started"), std::string::npos) << result.lastScreen;
  EXPECT_NE(result.lastScreen.find("payload: forty-two"), std::string::npos) << result.lastScreen;
  EXPECT_NE(result.lastScreen.find("native test loader: taking over"), std::string::npos) << result.lastScreen;
  // What it wrote is in the store.
  const auto* written = machine_->store().find(u"NativeLoaderRan", kLoaderVariableGuid);
  ASSERT_NE(written, nullptr);
  EXPECT_EQ(written->data, (std::vector<uint8_t>{1, 0}));

  // The report names the services it called, and the map it was handed
  // holds the pages it allocated below 4 GiB.
  const auto services = events("image-services");
  ASSERT_EQ(services.size(), 1u);
  EXPECT_EQ(services[0]["device_path"], loaderPath_);
  const nlohmann::json& called = services[0]["services"];
  for (const char* name : {"HandleProtocol", "GetVariable", "SetVariable", "AllocatePages", "GetMemoryMap",
                           "AllocatePool", "ExitBootServices"}) {
    EXPECT_TRUE(called.contains(name)) << name << " missing from " << called.dump();
  }
  EXPECT_EQ(called.value("ExitBootServices", 0), 2);  // the stale map key first
  EXPECT_EQ(called.value("AllocatePages", 0), 3);
  const auto exits = events("exit-boot-services");
  ASSERT_EQ(exits.size(), 1u);
  size_t loaderDataPages = 0;
  for (const nlohmann::json& range : exits[0]["memory_map"]) {
    if (range["type"] == EfiLoaderData && range["start"].get<uint64_t>() < 0x100000000ull) {
      loaderDataPages += range["pages"].get<uint64_t>();
    }
  }
  EXPECT_GE(loaderDataPages, 17u);
}

TEST_F(NativeLoaderTest, EndsOfNativeCodeOtherThanATakeOver) {
  struct Case {
    const char* options;
    const char* kind;
    const char* detail;  // in the outcome's detail, for an error
  };
  const Case cases[] = {
      {"fault", "error", "page fault writing 0x10"},
      {"port", "error", "port I/O instruction (OUT to port 0x64)"},
      {"ud2", "error", "invalid instruction (UD2)"},
      {"spin", "error", "without calling the firmware"},
  };
  for (const Case& c : cases) {
    const host::RunResult result = boot(c.options);
    EXPECT_EQ(result.outcome["kind"], c.kind) << c.options << ": " << result.outcome.dump(2);
    const std::string detail = result.outcome.value("detail", "");
    EXPECT_NE(detail.find(c.detail), std::string::npos) << c.options << ": " << detail;
    // The message names the image and where in it the fault was.
    EXPECT_NE(detail.find("image " + loaderPath_ + " at offset 0x"), std::string::npos) << detail;
    EXPECT_EQ(events("image-services").size(), 1u) << c.options;
  }
}

TEST_F(NativeLoaderTest, ExitAndReturnComeBackToTheBootManager) {
  for (const char* options : {"exit", "return"}) {
    boot(options);
    const auto starts = events("image-start");
    bool found = false;
    for (const nlohmann::json& start : starts) {
      if (start.value("device_path", "") != loaderPath_) continue;
      found = true;
      if (std::string(options) == "exit") {
        EXPECT_EQ(start["status"], "EFI_LOAD_ERROR");
        EXPECT_EQ(start.value("exit_data", ""), "native exit data");
      } else {
        EXPECT_EQ(start["status"], "EFI_NOT_FOUND");
      }
    }
    EXPECT_TRUE(found) << options << "\n" << machine_->timeline().toText();
  }
}

}  // namespace
}  // namespace qx::test
