// Whole boots of machine descriptions, checked on the outcome, the timeline
// and the store.

#include <algorithm>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/devicepath/DevicePathText.h"
#include "host/machine/DefaultMachine.h"
#include "host/machine/Machine.h"
#include "host/machine/Runner.h"
#include "tests/support/MakerBootLists.h"
#include "tests/support/TimelineEvents.h"

namespace qx::host {
namespace {

constexpr EFI_GUID kGlobal{0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};

constexpr const char* kEspPath =
    "PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/HD(1,GPT,7D3A5C1E-92B4-4F0D-A6E8-3B1C5D7F9A20,0x800,0x100000)";

// The text the firmware prints for a path written in the description.
std::string printed(const std::string& text) { return devicePathToText(devicePathFromText(text)); }

class BootScenarioTest : public ::testing::Test {
 protected:
  RunResult boot(MachineDescription description, unsigned maxBoots = 3) {
    machine_ = std::make_unique<Machine>(std::move(description));
    RunOptions options;
    options.maxBoots = maxBoots;
    RunResult result = Runner(*machine_, options).run();
    report_ = machine_->timeline().toJson();
    return result;
  }
  // A machine whose setup program lists `options` for UEFI boot (the
  // firmware boots nothing else) and keeps legacy boot off.
  RunResult boot(const char* json, std::vector<uint16_t> options, unsigned maxBoots = 3) {
    nlohmann::json description = nlohmann::json::parse(json);
    for (nlohmann::json& list : test::makerBootListEntries(options))
      description["variables"].push_back(std::move(list));
    return boot(parseMachineDescription(description, "."), maxBoots);
  }

  // Events of power-on `boot` with this kind.
  std::vector<nlohmann::json> events(const std::string& kind, size_t boot = 0) const {
    return qx::test::reportEvents(report_, kind, boot);
  }
  // The device paths of the images the boot manager loaded or started (not
  // the driver itself), in order.
  std::vector<std::string> images(const std::string& kind, size_t boot = 0) const {
    std::vector<std::string> paths;
    for (const nlohmann::json& event : events(kind, boot)) {
      if (!event.value("driver", false)) paths.push_back(event.value("device_path", ""));
    }
    return paths;
  }
  std::vector<std::string> startedImages(size_t boot = 0) const { return images("image-start", boot); }

  std::unique_ptr<Machine> machine_;
  nlohmann::json report_;
};

TEST_F(BootScenarioTest, DefaultMachineBootsItsOsLoader) {
  const RunResult result = boot(defaultMachine());
  const std::string loader = printed(std::string(kEspPath) + "/\\EFI\\qx\\qxloader.efi");

  EXPECT_EQ(result.exitCode, 0) << result.outcome.dump(2);
  EXPECT_EQ(result.boots, 1u);
  EXPECT_EQ(result.outcome["kind"], "os-loader");
  EXPECT_EQ(result.outcome["option"], "Boot0001");
  EXPECT_EQ(result.outcome["device_path"], loader);
  EXPECT_TRUE(result.outcome["time_us"].is_number_unsigned());

  ASSERT_EQ(report_["boots"].size(), 1u);
  EXPECT_EQ(report_["boots"][0]["outcome"], result.outcome);
  EXPECT_EQ(startedImages(), std::vector<std::string>{loader});
  // The loader came off the disk image: its partition was found and mounted.
  bool espMounted = false;
  for (const nlohmann::json& start : events("driver-start")) {
    espMounted |= start["driver"] == "FAT File System Driver" && start["device_path"] == printed(kEspPath) &&
                  start["status"] == "EFI_SUCCESS";
  }
  EXPECT_TRUE(espMounted) << report_.dump(1);
  // The main sequence began and the loop reached its first cycle.
  std::vector<uint64_t> progress;
  for (const nlohmann::json& code : events("status-code")) {
    if (code["value"].is_number_unsigned()) progress.push_back(code["value"]);
  }
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), 0xF0F070B0u);
  EXPECT_NE(std::find(progress.begin(), progress.end(), 0xF0F070B9u), progress.end());
  EXPECT_EQ(events("leak-report").size(), 1u);
  // The boot record places the loader's load and start on the same clock.
  const nlohmann::json& record = report_["boots"][0]["performance"]["fpdt"];
  EXPECT_GT(record["os_loader_load_image_start_ns"].get<uint64_t>(), 0u);
  EXPECT_LE(record["os_loader_start_image_start_ns"].get<uint64_t>(),
            record["exit_boot_services_entry_ns"].get<uint64_t>());
  EXPECT_EQ(record["exit_boot_services_entry_ns"], result.outcome["time_us"].get<uint64_t>() * 1000);
  // Every event carries the documented basics.
  for (const nlohmann::json& event : report_["boots"][0]["events"]) {
    EXPECT_TRUE(event["kind"].is_string() && event["time_us"].is_number_unsigned()) << event.dump();
  }
}

TEST_F(BootScenarioTest, NothingBootableEndsWithNoBootDevice) {
  const std::vector<const char*> machines{
      // No options at all: every cycle of the boot loop is empty.
      R"j({"name": "empty", "variables": []})j",
      // An option whose disk is not in the machine.
      R"j({"variables": [
             {"name": "Boot0001", "load_option": {"description": "Gone",
              "device_path": "PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x1,0xFFFF,0x0)/\\EFI\\gone.efi"}},
             {"name": "BootOrder", "uint16_list": [1]}]})j",
  };
  for (const char* json : machines) {
    const RunResult result = boot(json, {1});
    EXPECT_EQ(result.outcome["kind"], "no-boot-device") << json << "\n" << result.outcome.dump(2);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.boots, 1u);
    EXPECT_TRUE(startedImages().empty());
    EXPECT_NE(result.lastScreen.find("BootDevice Not Found"), std::string::npos) << result.lastScreen;
  }
}

TEST_F(BootScenarioTest, AMachineThatKeepsResettingStopsAtTheLimit) {
  const char* json = R"j({
    "images": {"resetter": {"behaviour": {"print": "resetting", "action": "reset"}}},
    "devices": [{"name": "esp", "type": "memory-volume", "device_path": "PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)",
                 "files": {"\\EFI\\reset.efi": {"image": "resetter"}}}],
    "variables": [
      {"name": "Boot0001", "load_option": {"description": "Resetter",
       "device_path": "PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/\\EFI\\reset.efi"}},
      {"name": "BootOrder", "uint16_list": [1]}]})j";
  const RunResult result = boot(json, {1}, 2);
  EXPECT_EQ(result.outcome["kind"], "reset-limit") << result.outcome.dump(2);
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(result.boots, 2u);
  ASSERT_EQ(report_["boots"].size(), 2u);
  EXPECT_EQ(report_["boots"][0]["outcome"]["kind"], "reset");
  EXPECT_EQ(events("reset", 0).size(), 1u);
  // Each power-on starts the driver afresh and boots the option again.
  EXPECT_EQ(images("image-load", 0).size(), 1u);
  EXPECT_EQ(images("image-load", 1).size(), 1u);
  EXPECT_EQ(events("image-start", 1).front().value("driver", false), true);
}

// An application that returns EFI_SUCCESS is started again on every cycle of
// the boot loop; the run ends once a cycle repeats the one before it, naming
// the option, not after the service-call limit.
TEST_F(BootScenarioTest, AnOptionThatKeepsReturningEndsTheRunAsABootLoop) {
  const char* json = R"j({
    "images": {"returner": {"behaviour": {"print": "back again", "stall_us": 100}}},
    "devices": [{"name": "esp", "type": "memory-volume", "device_path": "PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)",
                 "files": {"\\EFI\\back.efi": {"image": "returner"}}}],
    "variables": [
      {"name": "Boot0001", "load_option": {"description": "Returner",
       "device_path": "PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/\\EFI\\back.efi"}},
      {"name": "BootOrder", "uint16_list": [1]}]})j";
  const RunResult result = boot(json, {1});
  EXPECT_EQ(result.outcome["kind"], "error") << result.outcome.dump(2);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.boots, 1u);
  const std::string detail = result.outcome.value("detail", "");
  EXPECT_NE(detail.find("a boot loop: Boot0001 ("), std::string::npos) << detail;
  EXPECT_NE(detail.find("back.efi"), std::string::npos) << detail;
  // Caught within two cycles (each may also open the boot menu after the option returned).
  const std::vector<std::string> started = images("image-start");
  EXPECT_LE(std::count_if(started.begin(), started.end(),
                          [](const std::string& path) { return path.find("back.efi") != std::string::npos; }),
            4);
}

TEST_F(BootScenarioTest, TheFailureScreenTakesAKeyAndResetsAndTheScriptGoesOn) {
  auto description = parseMachineDescription(nlohmann::json::parse(R"j({"keys": ["Enter"]})j"), ".");
  const RunResult result = boot(std::move(description));
  // The key resets the machine once; the next power-on finds no key left.
  ASSERT_EQ(report_["boots"].size(), 2u) << report_.dump(1);
  EXPECT_EQ(report_["boots"][0]["outcome"]["kind"], "reset");
  EXPECT_EQ(events("key", 0).size(), 1u);
  EXPECT_TRUE(events("key", 1).empty());
  EXPECT_EQ(result.outcome["kind"], "no-boot-device");
  EXPECT_EQ(machine_->cmos()[0x0E] & 0x02, 0x02);  // the diagnostics request survives the reset
}

TEST_F(BootScenarioTest, BootNextIsTakenFirstAndRemoved) {
  auto description = defaultMachine();
  description.variables.push_back({u"BootNext", kGlobal, 7, {2, 0}});
  const RunResult result = boot(std::move(description));
  const std::vector<std::string> started = startedImages();
  ASSERT_EQ(started.size(), 2u) << result.outcome.dump(2);
  EXPECT_EQ(started[0], printed(std::string(kEspPath) + "/\\EFI\\qx\\recovery.efi"));
  EXPECT_EQ(result.outcome["option"], "Boot0001");
  EXPECT_EQ(machine_->store().find(u"BootNext", kGlobal), nullptr);
}

}  // namespace
}  // namespace qx::host
