// Whole boots of the default machine with keys pressed during POST, the
// platform's requests and the maker's boot lists: what the firmware's own
// applications are started with, and what BootOrder becomes.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "host/machine/DefaultMachine.h"
#include "host/machine/DescriptionNode.h"
#include "host/machine/Machine.h"
#include "host/machine/Runner.h"
#include "host/variables/VariableStore.h"
#include "tests/support/TimelineEvents.h"

namespace qx::host {
namespace {

constexpr const char* kFirmwareMenuFile = "FvFile(9d8243e8-8381-453d-aceb-c350ee7757ca)";
constexpr const char* kDiagnosticsFile = "FvFile(af8898c9-9b92-4556-8318-e425c9de0a65)";
constexpr EFI_GUID kGlobal{0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};

class HotKeyScenarioTest : public ::testing::Test {
 protected:
  // The default machine, changed by `change`, with `keys` pressed.
  RunResult boot(std::vector<std::string> keys, const std::function<void(nlohmann::json&)>& change = {}) {
    MachineDescription base = defaultMachine();
    nlohmann::json json = base.json;
    if (change) change(json);
    MachineOptions options;
    options.keys = std::move(keys);
    machine_ = std::make_unique<Machine>(parseMachineDescription(json, base.baseDirectory), options);
    RunOptions run;
    run.maxBoots = 2;
    RunResult result = Runner(*machine_, run).run();
    report_ = machine_->timeline().toJson();
    return result;
  }
  std::vector<nlohmann::json> events(const std::string& kind, size_t boot = 0) const {
    return qx::test::reportEvents(report_, kind, boot);
  }
  // The load options of every start of the firmware file `file`, in order.
  std::vector<std::string> startsOf(const char* file, size_t boot = 0) const {
    std::vector<std::string> options;
    for (const nlohmann::json& event : events("image-start", boot)) {
      if (event.value("device_path", "").find(file) != std::string::npos) {
        options.push_back(event.value("load_options", ""));
      }
    }
    return options;
  }

  std::unique_ptr<Machine> machine_;
  nlohmann::json report_;
};

// What a person at the keyboard gets for each hot key: the application of
// the key, started with its launch code, and then the OS loader still boots.
TEST_F(HotKeyScenarioTest, EachHotKeyStartsItsFunctionOfTheFirmwareMenu) {
  const struct {
    const char* key;
    const char* loadOptions;
    const char* prompt;
  } cases[] = {
      {"F1", "F1 00", "Entering System Information..."},
      {"F2", "F2 00", "Entering System Diagnostics..."},
      {"Ctrl+F2", "01 F2", "Entering System Diagnostics..."},
      {"RightShift+RightCtrl+F2", "03 F2", "Entering System Diagnostics..."},
      {"Alt+F2", "02 F2", "Entering System Diagnostics..."},
      {"F3", "F3 00", "Entering 3rd Party Option ROM Management..."},
      {"F9", "F9 00", "Entering Boot Menu..."},
      {"F10", "10 0F", "Entering Setup Menu..."},
  };
  for (const auto& c : cases) {
    const RunResult result = boot({c.key});
    EXPECT_EQ(result.outcome["kind"], "os-loader") << c.key;
    EXPECT_EQ(startsOf(kFirmwareMenuFile), std::vector<std::string>{c.loadOptions}) << c.key;
    bool prompted = false;
    for (const nlohmann::json& line : events("screen")) prompted |= line.value("text", "") == c.prompt;
    EXPECT_TRUE(prompted) << c.key;
  }
}

TEST_F(HotKeyScenarioTest, EscStartsTheStartupMenuWithTheLaunchParameter) {
  boot({"Esc"});
  const std::vector<std::string> starts = startsOf(kFirmwareMenuFile);
  ASSERT_EQ(starts.size(), 1u);
  // The code, then the 32 bytes the platform's SMM handler gave this boot.
  EXPECT_EQ(starts[0].substr(0, 17), "F0 00 51 58 01 00");
  EXPECT_EQ(events("image-start")[1].value("load_options_size", 0), 34);
}

// A keyboard that cannot tell the modifiers delivers F2 without a valid
// shift state: plain diagnostics.
TEST_F(HotKeyScenarioTest, CtrlF2OnAKeyboardWithoutShiftStateIsPlainDiagnostics) {
  boot({"Ctrl+F2"}, [](nlohmann::json& json) { json["console"] = {{"reports_shift_state", false}}; });
  EXPECT_EQ(startsOf(kFirmwareMenuFile), std::vector<std::string>{"F2 00"});
}

// Only the last key of the window counts; one pressed after the window
// closed does nothing.
TEST_F(HotKeyScenarioTest, TheLastKeyOfTheWindowWinsAndALateKeyIsIgnored) {
  boot({"Esc", "F10"});
  EXPECT_EQ(startsOf(kFirmwareMenuFile), std::vector<std::string>{"10 0F"});
  boot({"F2@5000ms"});
  EXPECT_TRUE(startsOf(kFirmwareMenuFile).empty());
  EXPECT_EQ(events("key").size(), 0u) << "the OS loader took over before";
}

TEST_F(HotKeyScenarioTest, AKeyPressedAtPowerOnComesBeforeTheKeyboardIsWatched) {
  boot({"F2@power-on"});
  EXPECT_EQ(events("key").size(), 1u);
  EXPECT_TRUE(startsOf(kFirmwareMenuFile).empty());
}

TEST_F(HotKeyScenarioTest, ABadKeyScriptIsRefusedNamingTheEntry) {
  for (const char* entry : {"F2@yesterday", "Fnord"}) {
    try {
      boot({"Esc@20ms", entry});
      ADD_FAILURE() << entry;
    } catch (const DescriptionError& error) {
      EXPECT_NE(std::string(error.what()).find(entry), std::string::npos) << error.what();
    }
  }
  try {
    boot({"Esc@20ms", "F2@10ms"});
    ADD_FAILURE();
  } catch (const DescriptionError& error) {
    EXPECT_NE(std::string(error.what()).find("before"), std::string::npos) << error.what();
  }
}

// A driver volume without the firmware menu: the key is taken, the launch
// fails, the boot goes on.
TEST_F(HotKeyScenarioTest, AMissingApplicationLeavesTheBootToGoOn) {
  const RunResult result = boot({"F2"}, [](nlohmann::json& json) {
    for (nlohmann::json& device : json["devices"]) {
      if (device.value("type", "") == "firmware-volume") device["files"] = nlohmann::json::array();
    }
  });
  EXPECT_EQ(result.outcome["kind"], "os-loader");
  bool refused = false;
  for (const nlohmann::json& load : events("image-load")) {
    refused |= load.value("device_path", "").find(kFirmwareMenuFile) != std::string::npos &&
               load.value("status", "") == "EFI_NOT_FOUND";
  }
  EXPECT_TRUE(refused);
}

// A key kept in extended CMOS by the boot before (0x80 + 0x6D = ESC) is
// taken without a key press, and the registers are cleared.
TEST_F(HotKeyScenarioTest, APendingKeyFromCmosIsDispatchedAndCleared) {
  boot({}, [](nlohmann::json& json) { json["hardware"]["cmos"] = {{"0xED", "0x17"}}; });
  ASSERT_EQ(startsOf(kFirmwareMenuFile).size(), 1u);
  EXPECT_EQ(startsOf(kFirmwareMenuFile)[0].substr(0, 5), "F0 00");
  EXPECT_EQ(machine_->cmos()[0xED], 0);
}

// With the platform mode flag set (extended CMOS 0x6B bit 0), a hot key
// ends the boot with a warm reset and waits in CMOS; the next boot takes it.
TEST_F(HotKeyScenarioTest, InPlatformModeAHotKeyIsTakenAfterAWarmReset) {
  boot({"F2"}, [](nlohmann::json& json) { json["hardware"]["cmos"] = {{"0xEB", "0x01"}}; });
  ASSERT_GE(report_["boots"].size(), 2u);
  EXPECT_EQ(report_["boots"][0]["outcome"]["kind"], "reset");
  EXPECT_TRUE(startsOf(kFirmwareMenuFile, 0).empty());
  EXPECT_EQ(startsOf(kFirmwareMenuFile, 1), std::vector<std::string>{"F2 00"});
  EXPECT_EQ(machine_->cmos()[0xED], 0);
}

// The hot-key window has no waiting of its own: the hot-key stage ends at
// the same virtual time whether or not a key was pressed (the scripted menu
// spends none).
TEST_F(HotKeyScenarioTest, TheHotKeyWindowAddsNoTimeOfItsOwn) {
  auto hotKeysDoneAt = [this] {
    for (const nlohmann::json& code : events("status-code")) {
      if (code.value("value", 0u) == 0xF0F070B4u) return code.value("time_us", uint64_t{0});
    }
    return uint64_t{0};
  };
  boot({});
  const uint64_t withoutKey = hotKeysDoneAt();
  boot({"F9"});
  ASSERT_EQ(startsOf(kFirmwareMenuFile).size(), 1u);
  EXPECT_NE(withoutKey, 0u);
  EXPECT_EQ(hotKeysDoneAt(), withoutKey);
}

// The diagnostics request of the CMOS (register 0x0E bit 1) starts the
// diagnostics application without load options, once.
TEST_F(HotKeyScenarioTest, TheCmosDiagnosticsRequestStartsDiagnosticsOnce) {
  boot({}, [](nlohmann::json& json) { json["hardware"]["cmos"] = {{"0x0E", "0x02"}}; });
  EXPECT_EQ(startsOf(kDiagnosticsFile), std::vector<std::string>{""});
  EXPECT_EQ(machine_->cmos()[0x0E] & 0x02, 0);
}

// The OS asks for the firmware menu through OsIndications (as efibootmgr
// would write it): the next boot opens the startup menu, the bit is gone.
TEST_F(HotKeyScenarioTest, OsIndicationsBootToFirmwareUiOpensTheMenu) {
  boot({}, [](nlohmann::json& json) {
    json["variables"].push_back({{"name", "OsIndications"}, {"hex", "01 00 00 00 00 00 00 00"}});
  });
  const std::vector<std::string> starts = startsOf(kFirmwareMenuFile);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].substr(0, 5), "F0 00");
  const StoredVariable* indications = machine_->store().find(u"OsIndications", kGlobal);
  ASSERT_NE(indications, nullptr);
  EXPECT_EQ(indications->data.at(0) & 0x01, 0);
}

// The setup program lists option 2 before option 1: BootOrder follows it
// at the hot-key stage, so the recovery option is tried first.
TEST_F(HotKeyScenarioTest, BootOrderFollowsTheMakersList) {
  const RunResult result = boot({}, [](nlohmann::json& json) {
    for (nlohmann::json& variable : json["variables"]) {
      if (variable["name"] == "QX_UefiBootOrder") variable["boot_list"]["options"] = {2, 1};
    }
  });
  EXPECT_EQ(result.outcome["kind"], "os-loader");
  const StoredVariable* order = machine_->store().find(u"BootOrder", kGlobal);
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order->data, (std::vector<uint8_t>{2, 0, 1, 0}));
}

}  // namespace
}  // namespace qx::host
