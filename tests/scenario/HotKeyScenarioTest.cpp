// Whole boots of the default machine with keys pressed during POST, the
// platform's requests and the maker's boot lists: what the firmware's own
// applications are started with, and what BootOrder becomes.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "host/devicepath/DevicePathText.h"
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
constexpr const char* kHungVolume = "PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x1,0xFFFF,0x0)";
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

// A keyboard whose driver refuses RegisterKeyNotify never delivers a hot
// key: its F2 is typed but nothing is started. Another keyboard that takes
// the registrations still works, and the boot goes on either way.
TEST_F(HotKeyScenarioTest, AKeyboardRefusingKeyNotificationsGetsNoHotKeys) {
  const nlohmann::json usbKeyboard = nlohmann::json::parse(R"j(
    {"type": "pci", "name": "xhci", "device": "0x14", "class": "0x0C0330", "children": [
      {"type": "usb-device", "name": "usb-keyboard", "port": 1, "class": 3, "subclass": 1, "protocol": 1,
       "keys": ["F2"]}]})j");
  const struct {
    bool withUsbKeyboard;
    std::vector<std::string> starts;
  } cases[] = {{false, {}}, {true, {"F2 00"}}};
  for (const auto& c : cases) {
    const RunResult result = boot({"F2@1000ms"}, [&](nlohmann::json& json) {
      json["console"]["key_notifications"] = false;
      if (c.withUsbKeyboard) json["devices"][0]["children"].push_back(usbKeyboard);
    });
    EXPECT_EQ(result.outcome["kind"], "os-loader") << c.withUsbKeyboard;
    EXPECT_EQ(startsOf(kFirmwareMenuFile), c.starts) << c.withUsbKeyboard;
    EXPECT_FALSE(events("key").empty()) << "the refused keyboard's F2 was typed all the same";
  }
}

// No watchdog guards the firmware's own applications (the person at the
// machine may sit in them for as long as they like), so one that never
// returns runs into the runner's virtual-time limit, which ends the boot
// with an error naming it; a boot option's image is guarded by the 300 s
// watchdog, which resets the machine.
TEST_F(HotKeyScenarioTest, AnApplicationThatNeverReturnsEndsAtALimit) {
  const nlohmann::json hang = {{"behaviour", {{"action", "hang"}}}};
  boot({"F2"}, [&](nlohmann::json& json) { json["images"]["firmware-menu"] = hang; });
  const nlohmann::json& menuOutcome = report_["boots"][0]["outcome"];
  EXPECT_EQ(menuOutcome["kind"], "error");
  const std::string detail = menuOutcome.dump();
  EXPECT_NE(detail.find("3600 s of virtual time in "), std::string::npos) << detail;
  EXPECT_NE(detail.find(kFirmwareMenuFile), std::string::npos) << detail;
  EXPECT_TRUE(events("watchdog").empty() || events("watchdog").back().value("timeout_s", 1) == 0);

  boot({}, [&](nlohmann::json& json) {
    // A volume of the machine's own, since the default disk's loaders are made at build time.
    json["images"]["hung-loader"] = hang;
    json["devices"].push_back({{"type", "memory-volume"},
                               {"name", "hung"},
                               {"device_path", kHungVolume},
                               {"files", {{"\\EFI\\hung.efi", {{"image", "hung-loader"}}}}}});
    json["variables"].push_back(
        {{"name", "Boot0003"},
         {"load_option", {{"description", "Hung"}, {"device_path", std::string(kHungVolume) + "/\\EFI\\hung.efi"}}}});
    for (nlohmann::json& variable : json["variables"]) {
      if (variable["name"] == "BootOrder") variable["uint16_list"] = {3, 1};
      if (variable["name"] == "QX_UefiBootOrder") variable["boot_list"]["options"] = {3, 1};
    }
  });
  const nlohmann::json& loaderOutcome = report_["boots"][0]["outcome"];
  EXPECT_EQ(loaderOutcome["kind"], "reset") << loaderOutcome.dump();
  const std::vector<nlohmann::json> resets = events("reset");
  ASSERT_FALSE(resets.empty());
  EXPECT_EQ(resets.back().value("cause", ""), "watchdog");
  EXPECT_EQ(resets.back().value("timeout_s", 0), 300);
}

// The platform's remote management: the remote console ready at the end of
// DXE, a remote hot key, the remote media and the viewer's text mode.
class RemoteManagementScenarioTest : public HotKeyScenarioTest {
 protected:
  static constexpr const char* kRemoteConsole =
      "PciRoot(0x0)/Pci(0x1F,0x0)/Acpi(PNP0501,0x1)/Uart(115200,8,N,1)/VenPcAnsi()";
  static constexpr const char* kRemoteDrive = "PciRoot(0x0)/Pci(0x16,0x2)/Ata(Primary,Master,0x0)";

  // The default machine with the remote boot control `remote` (and more
  // platform services), a serial-over-LAN port as the remote console and
  // the engine's redirected drive behind Pci(0x16,0x2).
  RunResult bootManaged(std::vector<std::string> keys, nlohmann::json remote,
                        nlohmann::json services = nlohmann::json::object()) {
    return boot(std::move(keys), [&](nlohmann::json& json) {
      nlohmann::json& bridge = json["devices"][0]["children"];
      for (nlohmann::json& device : bridge) {
        if (device.value("name", "") == "lpc")
          device["children"].push_back({{"type", "serial-port"}, {"name", "sol"}, {"uid", 1}});
      }
      bridge.push_back(nlohmann::json::parse(R"j(
        {"type": "pci", "name": "ider", "device": "0x16", "function": 2, "class": "0x010185", "children": [
          {"type": "ide-disk", "size_mb": 1, "removable": true, "model": "QX Remote Media"}]})j"));
      services["remote_boot_control"] = std::move(remote);
      json["platform_services"] = services;
      json["platform_policy"]["boot_refresh_enable"] = true;
    });
  }
  bool installed(const char* marker) const {
    for (const nlohmann::json& event : events("protocol-install")) {
      if (event.value("name", "") == marker) return true;
    }
    return false;
  }
  bool variableHolds(const char16_t* name, const std::vector<uint8_t>& bytes) const {
    const StoredVariable* variable = machine_->store().find(name, kGlobal);
    return variable != nullptr && std::search(variable->data.begin(), variable->data.end(), bytes.begin(),
                                              bytes.end()) != variable->data.end();
  }
  // The Boot#### numbers whose load option points at `path`.
  std::vector<std::string> optionsFor(const std::vector<uint8_t>& path) const {
    std::vector<std::string> names;
    for (const nlohmann::json& write : events("variable-write")) {
      const std::string name = write.value("name", "");
      if (name.size() != 8 || name.rfind("Boot", 0) != 0 || name == "BootNext") continue;
      const std::u16string wide(name.begin(), name.end());
      if (variableHolds(wide.c_str(), path) && std::find(names.begin(), names.end(), name) == names.end()) {
        names.push_back(name);
      }
    }
    return names;
  }
};

// Once the platform says the remote console is ready, an active remote
// console joins ConIn, ConOut and ErrOut before the consoles start, so it is
// connected in the same boot; a platform that announces it before the
// firmware watches, or never, leaves the console variables alone.
TEST_F(RemoteManagementScenarioTest, TheRemoteConsoleJoinsTheConsolesWhenReady) {
  const std::vector<uint8_t> console = devicePathFromText(kRemoteConsole);
  const std::vector<uint8_t> consoleNodes(console.begin(), console.end() - 4);
  const struct {
    const char* ready;
    bool joins;
  } cases[] = {{"end-of-dxe", true}, {"power-on", false}, {"never", false}};
  for (const auto& c : cases) {
    const RunResult result = bootManaged(
        {}, {{"remote_console", kRemoteConsole}, {"remote_console_active", true}, {"console_ready", c.ready}});
    EXPECT_EQ(result.outcome["kind"], "os-loader") << c.ready;
    EXPECT_EQ(installed("RemoteConsoleActiveProtocol"), c.joins) << c.ready;
    for (const char16_t* name : {u"ConIn", u"ConOut", u"ErrOut"}) {
      EXPECT_EQ(variableHolds(name, consoleNodes), c.joins) << c.ready;
    }
    // The console start brings up the port's terminal (the connect-all of
    // the hot-key stage would come later).
    uint64_t consolesStartedUs = 0;
    for (const nlohmann::json& code : events("status-code")) {
      if (code.value("value", 0u) == 0xF0F070B3u) consolesStartedUs = code.value("time_us", uint64_t{0});
    }
    bool terminalStarted = false;
    for (const nlohmann::json& start : events("driver-start")) {
      terminalStarted |= start.value("driver", "") == "Serial Terminal Driver" &&
                         start.value("time_us", uint64_t{0}) <= consolesStartedUs;
    }
    EXPECT_EQ(terminalStarted, c.joins) << c.ready;
  }
}

// A remote hot key typed at the machine's keyboard reaches the remote
// service, whose request the hot-key stage then serves: the firmware menu
// with the plain startup-menu code (no launch parameter), when setup access
// allows it.
TEST_F(RemoteManagementScenarioTest, ARemoteHotKeyOpensTheFirmwareMenuWhenSetupAllows) {
  const nlohmann::json hotKeys = nlohmann::json::parse(R"j(["F5", {"key": "Ctrl+p", "request": "firmware-menu"}])j");
  for (const bool setupAccess : {true, false}) {
    nlohmann::json services = nlohmann::json::object();
    if (setupAccess) services["setup_access"] = nlohmann::json::object();
    const RunResult result = bootManaged({"Ctrl+p"}, {{"hot_keys", hotKeys}}, services);
    EXPECT_EQ(result.outcome["kind"], "os-loader") << setupAccess;
    EXPECT_EQ(startsOf(kFirmwareMenuFile), setupAccess ? std::vector<std::string>{"F0 00"} : std::vector<std::string>{})
        << setupAccess;
    bool told = false;
    for (const nlohmann::json& call : events("platform-service")) {
      told |= call.value("call", "") == "key-pressed" &&
              call.value("result", "").find("Ctrl+p requests firmware-menu") != std::string::npos;
    }
    EXPECT_TRUE(told) << setupAccess;
  }
}

// A remote operator's pause holds the boot at the hot-key stage until a key
// is pressed at the machine.
TEST_F(RemoteManagementScenarioTest, ARemotePauseWaitsForAKey) {
  EXPECT_EQ(bootManaged({"Enter"}, {{"pause", true}}).outcome["kind"], "os-loader");
  EXPECT_EQ(bootManaged({}, {{"pause", true}}).outcome["kind"], "key-wait");
}

// A remote-media request connects the engine's redirected drive and
// refreshes the boot options, so the drive becomes a Boot#### in BootOrder
// within this boot; without the request the refresh does not run.
TEST_F(RemoteManagementScenarioTest, RemoteMediaIsConnectedAndGetsABootOption) {
  const std::vector<uint8_t> drive = devicePathFromText(kRemoteDrive);
  const std::vector<uint8_t> driveNodes(drive.begin(), drive.end() - 4);
  for (const bool requested : {true, false}) {
    const RunResult result = bootManaged({}, {{"remote_media", requested}});
    EXPECT_EQ(result.outcome["kind"], "os-loader") << requested;
    const std::vector<std::string> options = optionsFor(driveNodes);
    bool prepared = false;
    for (const nlohmann::json& call : events("platform-service")) {
      prepared |= call.value("call", "") == "remote-media-prepared";
    }
    EXPECT_EQ(prepared, requested);
    if (!requested) {
      EXPECT_TRUE(options.empty());
      continue;
    }
    ASSERT_EQ(options.size(), 1u);
    const uint16_t number = static_cast<uint16_t>(std::stoul(options[0].substr(4), nullptr, 16));
    const StoredVariable* order = machine_->store().find(u"BootOrder", kGlobal);
    ASSERT_NE(order, nullptr);
    bool listed = false;
    for (size_t at = 0; at + 1 < order->data.size(); at += 2) {
      listed |= (order->data[at] | order->data[at + 1] << 8) == number;
    }
    EXPECT_TRUE(listed) << options[0];
  }
}

// With a remote viewer active the hot-key stage picks the viewer's text
// mode: the console has 80x25, 80x50 and 100x31 and boots in 100x31; no
// 80x24 mode, so the highest 80-column mode, 80x50, is set.
TEST_F(RemoteManagementScenarioTest, AnActiveRemoteViewerGetsAnEightyColumnMode) {
  for (const bool active : {true, false}) {
    MachineDescription base = defaultMachine();
    nlohmann::json json = base.json;
    json["platform_services"]["remote_boot_control"] = {{"remote_console_active", active}};
    machine_ = std::make_unique<Machine>(parseMachineDescription(json, base.baseDirectory), MachineOptions{});
    RunOptions run;
    run.keepLastScreen = true;
    const RunResult result = Runner(*machine_, run).run();
    ASSERT_TRUE(result.lastScreenSnapshot);
    EXPECT_EQ(result.lastScreenSnapshot->columns, active ? 80u : 100u);
    EXPECT_EQ(result.lastScreenSnapshot->rows, active ? 50u : 31u);
  }
}

}  // namespace
}  // namespace qx::host
