// Whole boots of the built-in machine with the POST notices' inputs changed:
// a pre-production, factory-tagged machine in manufacturing mode, and the
// management engine's status bits and the flash-descriptor strap.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "host/devices/pci/ExpansionRom.h"
#include "host/machine/DefaultMachine.h"
#include "host/machine/Machine.h"
#include "host/machine/Outcome.h"
#include "host/machine/Runner.h"

namespace qx::host {
namespace {

// "FactoryConfig": 250 characters, "cq" at elements 10 and 11.
std::string factoryConfigHex() {
  std::string hex;
  for (int i = 0; i < 250; ++i) hex += i == 10 ? "63 00 " : i == 11 ? "71 00 " : "78 00 ";
  return hex;
}

class PostNoticesScenarioTest : public ::testing::Test {
 protected:
  RunResult boot(const nlohmann::json& changes) {
    nlohmann::json description = defaultMachine().json;
    description.merge_patch(changes);
    MachineDescription parsed = parseMachineDescription(description, defaultMachine().baseDirectory);
    machine_ = std::make_unique<Machine>(std::move(parsed));
    RunResult result = Runner(*machine_).run();
    report_ = machine_->timeline().toJson();
    return result;
  }
  std::vector<std::string> screenLines() const {
    std::vector<std::string> lines;
    for (const nlohmann::json& event : report_["boots"][0]["events"]) {
      if (event["kind"] == "screen") lines.push_back(event["text"]);
    }
    return lines;
  }
  size_t count(const std::string& line) const {
    const std::vector<std::string> lines = screenLines();
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
  }

  std::unique_ptr<Machine> machine_;
  nlohmann::json report_;
};

// The console runs in its largest mode (100x31), the one the notices place
// their last rows by.
TEST_F(PostNoticesScenarioTest, APreProductionFactoryTaggedMachineShowsEveryNoticeOnce) {
  nlohmann::json changes = nlohmann::json::parse(R"({
    "post": {"production": false, "configuration_complete": false,
             "message": {"en-US": "QX support: 0800 000", "de-DE": "QX Hilfe: 0800 000"}},
    "dialogs": {"manufacturing": {"mode": true, "banner": [3, 0, 0]}},
    "settings": {"FirmwareReleaseNumber": "0x5A"}, "console": {"mode": 2}})");
  nlohmann::json variables = defaultMachine().json["variables"];
  variables.push_back({{"name", "FactoryConfig"}, {"guid", "factory-config"}, {"hex", factoryConfigHex()}});
  variables.push_back({{"name", "SecureBootEnable"}, {"guid", "secure-boot-setting"}, {"hex", "00"}});
  variables.push_back({{"name", "PlatformLang"}, {"ascii", "de-DE"}});
  changes["variables"] = variables;
  RunResult result = boot(changes);
  ASSERT_EQ(result.exitCode, 0) << result.outcome.dump();
  // Each line is drawn once: the timeline records every finished row once.
  EXPECT_EQ(count("Warning:  This BIOS is Not for Production Use."), 1u);
  EXPECT_EQ(count("Warning:  Your system is not fully configured.  Please contact QX customer support."), 1u);
  EXPECT_EQ(count("Warning:  Secure boot is disabled"), 1u);
  EXPECT_EQ(count("System is booting in Manufacturing Program Mode... : 3"), 1u);
  // In the 100x31 mode the footer stands at rows 29 and 28, in the platform language.
  EXPECT_EQ(count("QX Hilfe: 0800 000"), 1u);
  EXPECT_EQ(count("BIOS Build Version: QX 01.20.00"), 1u);
  const std::vector<std::string> lines = screenLines();
  EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()).size(), lines.size());
}

TEST_F(PostNoticesScenarioTest, TheManagementEngineIsReadThroughTheWindowAndItsMessageShown) {
  RunResult result = boot(nlohmann::json::parse(R"({"hardware": {"management_engine": {"status": "0x00030000"}}})"));
  ASSERT_EQ(result.exitCode, 0) << result.outcome.dump();
  std::vector<std::string> reads;
  for (const nlohmann::json& event : report_["boots"][0]["events"]) {
    if (event["kind"] == "mmio-read") reads.push_back(event["address"]);
  }
  EXPECT_EQ(reads, (std::vector<std::string>{"0xF80B0000", "0xF80B0040"}));  // mode 3 reads no SPI register
  // The message ends in a CR alone, so the loader's line overwrites its start.
  const std::vector<std::string> lines = screenLines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return line.find("ME, check Intel Management Engine (ME) option in F10 Setup") !=
                                   std::string::npos;
                          }),
            1);
}

TEST_F(PostNoticesScenarioTest, AnAssertedDescriptorOverrideShutsAProductionMachineDown) {
  RunResult result = boot(nlohmann::json::parse(R"({
    "hardware": {"management_engine": {"status": "0x00000000", "hidden": true, "status_hob": false},
                 "spi_flash": {"descriptor_override": true}}})"));
  EXPECT_EQ(result.exitCode, 0) << "no status word: nothing is checked";

  result = boot(nlohmann::json::parse(R"({
    "hardware": {"management_engine": {"status": "0x00010000"}, "spi_flash": {"descriptor_override": true}}})"));
  EXPECT_EQ(result.outcome["kind"], "shutdown");
  EXPECT_EQ(result.exitCode, outcome::kExitShutdown);
  EXPECT_EQ(result.boots, 1u);
  EXPECT_GE(result.outcome["time_us"].get<uint64_t>(), 5'000'000u);
  EXPECT_EQ(report_["boots"].size(), 1u);
}

std::string hexOf(const std::vector<uint8_t>& bytes) {
  std::string hex;
  char pair[4];
  for (uint8_t byte : bytes) {
    std::snprintf(pair, sizeof pair, "%02X ", byte);
    hex += pair;
  }
  return hex;
}

// A legacy BIOS, cards behind a bridge and the embedded ROM of the on-board
// SATA controller in the driver's volume: the hot-key stage hands each to the
// legacy BIOS as the class filter and the table's switches say.
TEST_F(PostNoticesScenarioTest, TheLegacyBiosReceivesTheEmbeddedAndAddInRoms) {
  nlohmann::json description = defaultMachine().json;
  description["legacy_bios"] = true;
  const std::string sataRom = hexOf(buildExpansionRom({{.codeType = 0, .vendorId = 0x8086, .deviceId = 0x2922}}));
  description["devices"][1]["files"].push_back(
      {{"guid", "C865FBE5-112C-AF43-9FAE-905C50EAB38D"}, {"type", "raw"}, {"raw", sataRom}});
  auto card = [](int device, const char* classCode) {
    return nlohmann::json{{"type", "pci"},
                          {"name", std::string("card") + std::to_string(device)},
                          {"device", std::to_string(device)},
                          {"class", classCode},
                          {"option_rom", {{"images", {{{"code_type", "efi"}}, {{"code_type", "legacy"}}}}}}};
  };
  description["devices"][0]["children"].push_back(
      {{"type", "pci"},
       {"name", "bridge"},
       {"device", "28"},
       {"class", "0x060400"},
       {"children", {card(0, "0x010400"), card(1, "0x020000"), card(2, "0x030000")}}});
  for (auto& variable : description["variables"]) {
    if (variable["name"] == "QX_BootOptions") variable["hex"] = "01 00 00 00 01 01 00 00";
  }
  RunResult result = boot(description);
  ASSERT_EQ(result.exitCode, 0) << result.outcome.dump();
  std::vector<std::string> installs;
  for (const nlohmann::json& event : report_["boots"][0]["events"]) {
    if (event["kind"] != "legacy-rom") continue;
    installs.push_back(event["source"].get<std::string>() + " " + event["device_path"].get<std::string>() + " " +
                       event["status"].get<std::string>());
  }
  EXPECT_EQ(installs, (std::vector<std::string>{
                          "embedded PciRoot(0x0)/Pci(0x1f,0x2) EFI_SUCCESS",
                          // other classes first, then storage and other by the table's policy 3
                          "device PciRoot(0x0)/Pci(0x1c,0x0)/Pci(0x1,0x0) EFI_SUCCESS",
                          "device PciRoot(0x0)/Pci(0x1c,0x0)/Pci(0x0,0x0) EFI_SUCCESS",
                          "device PciRoot(0x0)/Pci(0x1c,0x0)/Pci(0x1,0x0) EFI_ALREADY_STARTED",
                      }));
}

}  // namespace
}  // namespace qx::host
