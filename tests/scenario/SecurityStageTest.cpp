// Whole boots through the security stage: secure-boot changes authorised at
// the keyboard, the update application and the version notice, the boot
// logo and the startup delay, in the stage's fixed order.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "host/machine/Machine.h"
#include "host/machine/MachineDescription.h"
#include "host/machine/Runner.h"
#include "tests/support/BmpBuilder.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TimelineEvents.h"

namespace qx::host {
namespace {

// The store looks a variable up by name and GUID together; this is the GUID for SecureBootEnable.
constexpr EFI_GUID kSecureBootSetting{0xF0A30BC7, 0xAF08, 0x4556, {0x99, 0xC4, 0x00, 0x10, 0x09, 0xC9, 0x3A, 0x44}};
constexpr const char* kDefaultLogoFile = "F9F77F1E-01A7-4ED0-AD0A-0EF426FF3FA8";
// The tests file the "update" image under this GUID in the firmware volume, which is where the
// firmware looks for the application to start.
constexpr const char* kUpdateApp = "B1DAC9BD-132E-4F9F-B2CA-14FDC65BD661";
// The SMM record whose first data byte the tests vary: 0x68 and 0x6A start the update application
// from the record itself, while 0x64 does not.
constexpr const char* kUpdateRecord = "576A3454-A9FB-465F-9E67-BE23826D75E2";

// A machine that boots an OS loader from a volume, with the setup
// program's boot lists, and nothing of the security stage yet.
nlohmann::json baseMachine() {
  // The literal needs the delimiter j because the device paths contain a parenthesis followed by a
  // quote, which would end a plain raw string. The doubled backslashes are JSON escapes and reach
  // the machine as single ones.
  return nlohmann::json::parse(R"j({
    "images": {"loader": {"behaviour": {"action": "os-loader"}},
               "update": {"behaviour": {"print": "QX firmware update"}}},
    "devices": [{"name": "esp", "type": "memory-volume",
                 "device_path": "PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)",
                 "files": {"\\EFI\\qx\\qxloader.efi": {"image": "loader"}}}],
    "variables": [
      {"name": "Boot0001", "load_option": {"description": "QX OS",
        "device_path": "PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/\\EFI\\qx\\qxloader.efi"}},
      {"name": "BootOrder", "uint16_list": [1]},
      {"name": "QX_UefiBootOrder", "guid": "platform-settings", "boot_list": {"options": [1]}},
      {"name": "QX_LegacyBootOrder", "guid": "platform-settings", "boot_list": {"enabled": false}},
      {"name": "QX_BootOptions", "guid": "platform-settings", "hex": "00 00 00 00 01 01 00 00"}],
    "settings": {"PlatformBootTimeout": 0, "PlatformResetAllowed": true, "AlternateLogoSelected": false,
                 "BootLogoFile": {"guid": "00000000-0000-0000-0000-000000000000"}}
  })j");
}

// Each boot() replaces machine_ and report_, so events() and configCalls() describe the latest
// run, and boot() has to come before either of them.
class SecurityStageTest : public ::testing::Test {
 protected:
  // The scratch folder is the base directory, so a raw_file such as "logo.bmp" resolves to a file
  // the test wrote there beforehand. Three power-ons leave room for a reset and the boot after it,
  // and still end a machine that keeps resetting.
  RunResult boot(const nlohmann::json& description, unsigned maxBoots = 3, bool keepScreens = false) {
    machine_ = std::make_unique<Machine>(parseMachineDescription(description, folder_.path()));
    RunOptions options;
    options.maxBoots = maxBoots;
    options.keepEveryScreen = keepScreens;
    RunResult result = Runner(*machine_, options).run();
    report_ = machine_->timeline().toJson();
    return result;
  }
  // The parameter is the zero-based index of a power-on within the last run; in here it hides the
  // method of the same name.
  std::vector<nlohmann::json> events(const std::string& kind, size_t boot = 0) const {
    return qx::test::reportEvents(report_, kind, boot);
  }
  // The calls of the secure-boot configuration service in a power-on, in order.
  std::vector<std::string> configCalls(size_t boot = 0) const {
    // Other services, the logo provider and the update prologue among them, log the same event
    // kind, so the service name has to be compared too.
    std::vector<std::string> calls;
    for (const nlohmann::json& call : events("platform-service", boot)) {
      if (call["service"] == "secure-boot-config") calls.push_back(call["call"]);
    }
    return calls;
  }

  test::ScratchFolder folder_{"qxbds-security-stage"};
  std::unique_ptr<Machine> machine_;
  nlohmann::json report_;
};

// Runs one machine per request and checks the calls in order, the reset, and whether a dialog came
// up.
TEST_F(SecurityStageTest, SecureBootRequestsAreAuthorisedByTheNumberTyped) {
  struct Case {
    int request;
    const char* keys;
    std::vector<std::string> calls;  // of the first power-on
    bool resets;
    bool numberAsked;
  };
  const std::string fetch = "get-request";
  const std::string done = "request-done";
  // No secure_boot_number is set here, and 1234 is the number that authorises. Request 2 with that
  // number calls member-4(FALSE) and member-3(FALSE); after 9999, as after Esc for request 3, no
  // member is called, yet the request is still marked done and the machine resets. Request 6 is
  // carried out without a reset, 1 and 9 are finished without asking, and 5 is fetched and then
  // left alone.
  const Case cases[] = {
      {2, "1,2,3,4,Enter", {fetch, "member-4(FALSE)", "member-3(FALSE)", done}, true, true},
      {0, "1,2,3,4,Enter", {fetch, "member-4(TRUE)", "member-3(FALSE)", done}, true, true},
      {4, "1,2,3,4,Enter", {fetch, "member-2", "member-1", "member-0", "member-3(TRUE)", done}, true, true},
      {2, "9,9,9,9,Enter", {fetch, done}, true, true},
      {3, "Esc", {fetch, done}, true, true},
      {6, "1,2,3,4,Enter", {fetch, "member-7", done}, false, true},
      {1, "", {fetch, done}, true, false},
      {9, "", {fetch, done}, true, false},
      {5, "", {fetch}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("request " + std::to_string(c.request) + " keys " + c.keys);
    nlohmann::json machine = baseMachine();
    machine["security"] = {{"secure_boot_config", {{"request", c.request}, {"member2", true}}}};
    machine["keys"] = c.keys;
    const RunResult result = boot(machine);
    // The outcome is that of the whole run, so the cases that reset also end in the loader, one
    // power-on later.
    EXPECT_EQ(result.outcome["kind"], "os-loader") << result.outcome.dump();
    EXPECT_EQ(configCalls(0), c.calls);
    EXPECT_EQ(result.boots, c.resets ? 2u : 1u);
    EXPECT_EQ(events("reset", 0).size(), c.resets ? 1u : 0u);
    EXPECT_EQ(events("dialog", 0).size(), c.numberAsked ? 1u : 0u);
    if (c.resets) {
      // Processed once: the next power-on finds no request and goes on.
      EXPECT_EQ(configCalls(1), std::vector<std::string>{fetch});
    }
  }
}

// The unsigned option stands first in both runs and only the SecureBoot variable differs. With 1
// the firmware refuses it, shows the notice and falls through to Boot0001; with 0 it boots
// Boot0002 and shows no dialog.
TEST_F(SecurityStageTest, AnImageThatFailsAuthenticationShowsTheNoticeAndTheNextOptionBoots) {
  for (int secureBoot : {1, 0}) {
    SCOPED_TRACE(secureBoot);
    nlohmann::json machine = baseMachine();
    // The unsigned image would also end the run as an OS loader, so the option named in the
    // outcome tells which of the two really started.
    machine["images"]["unsigned"] = {{"behaviour", {{"signed", false}, {"action", "os-loader"}}}};
    machine["devices"][0]["files"]["\\EFI\\other\\unsigned.efi"] = {{"image", "unsigned"}};
    machine["variables"].push_back(
        {{"name", "Boot0002"},
         {"load_option",
          {{"description", "Unsigned OS"},
           {"device_path", "PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/\\EFI\\other\\unsigned.efi"}}}});
    machine["variables"].push_back({{"name", "SecureBoot"}, {"uint8", secureBoot}});
    // Option 2 has to be put first in both BootOrder and the setup program's own list, since the
    // base machine names just option 1 in each. The loop variable is a reference so that the edits
    // land in the machine.
    for (auto& variable : machine["variables"]) {
      if (variable["name"] == "BootOrder") variable["uint16_list"] = {2, 1};
      if (variable["name"] == "QX_UefiBootOrder") variable["boot_list"]["options"] = {2, 1};
    }
    machine["keys"] = "Enter";
    const RunResult result = boot(machine);
    EXPECT_EQ(result.outcome["option"], secureBoot == 1 ? "Boot0001" : "Boot0002") << result.outcome.dump();
    const auto notices = events("dialog");
    // Fatal on purpose: the checks below index the first notice, which must exist.
    ASSERT_EQ(notices.size(), secureBoot == 1 ? 1u : 0u);
    if (secureBoot == 1) {
      EXPECT_EQ(notices[0]["title"], "Secure boot");
      EXPECT_EQ(notices[0]["lines"][0], "Selected boot image did not authenticate.");
      ASSERT_EQ(events("dialog-answer").size(), 1u);
      EXPECT_EQ(events("dialog-answer")[0]["pressed"], "Enter");
    }
  }
}

TEST_F(SecurityStageTest, TheNumberDialogShowsTheSecureBootTexts) {
  nlohmann::json machine = baseMachine();
  machine["security"] = {{"secure_boot_config", {{"request", 2}}}};
  // Fixes the number the dialog displays, so the keys below have to spell the same digits for the
  // request to be authorised.
  machine["dialogs"] = {{"secure_boot_number", "4711"}};
  machine["keys"] = "4,7,1,1,Enter";
  boot(machine);
  const auto dialogs = events("dialog");
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0]["title"], "Secure boot");
  EXPECT_EQ(dialogs[0]["number"], "4711");
  EXPECT_EQ(dialogs[0]["lines"][0], "A request has been made to change this system's secure boot configuration");
  EXPECT_EQ(dialogs[0]["lines"][1], "which may affect the secure boot keys and/or may disable secure boot.");
  // Index 2 is not compared, so a change to that line of the dialog goes unnoticed here.
  EXPECT_EQ(dialogs[0]["lines"][3], "Please type in and enter the below number for authorization.");
  // Secure boot was switched off by the service, and stays off.
  const StoredVariable* enable = machine_->store().find(u"SecureBootEnable", kSecureBootSetting);
  // The store is read after the whole run, so the value has also come through the reset and the
  // second power-on.
  ASSERT_NE(enable, nullptr);
  EXPECT_EQ(enable->data, std::vector<uint8_t>{0});
}

// The authorised request resets the machine once, which gives two power-ons and one kept screen
// for each.
TEST_F(SecurityStageTest, EveryScreenOfTheRunIsKeptForItsPicture) {
  nlohmann::json machine = baseMachine();
  machine["console"] = {{"graphics_modes", {"800x600"}}, {"mode", 2}};
  machine["security"] = {{"secure_boot_config", {{"request", 2}}}};
  machine["keys"] = "1,2,3,4,Enter";
  const RunResult result = boot(machine, 3, true);
  ASSERT_EQ(result.boots, 2u);
  // The number dialog when the reset came, then the last screen of the second power-on.
  ASSERT_EQ(result.screens.size(), 2u);
  const ScreenSnapshot& dialog = result.screens[0];
  EXPECT_EQ(dialog.width, 800u);
  // An EFI text cell is 8 pixels wide, so 800 pixels hold 100 columns.
  EXPECT_EQ(dialog.columns, 100u);
  // Joins the cells into one string so that the title is found wherever the dialog stands on the
  // screen.
  const std::u16string text(dialog.characters.begin(), dialog.characters.end());
  EXPECT_NE(text.find(u"Secure boot"), std::u16string::npos);
  // The snapshot can be absent, so this has to stop the test before the next line dereferences it.
  ASSERT_TRUE(result.lastScreenSnapshot);
  EXPECT_EQ(result.lastScreenSnapshot->characters, result.screens[1].characters);
}

// Turns on every step of the stage in one machine and compares the order in which the steps reach
// the timeline. Each input is chosen to let the boot carry on: the two versions are equal, record
// state 0x64 starts no update, and request 5 is fetched without a dialog or a reset.
TEST_F(SecurityStageTest, TheStageRunsInItsFixedOrderWithTheLogoFirstAndTheDelayLast) {
  // The temporary stream closes at the end of this statement, so the file is complete before
  // boot() reads it.
  std::ofstream(folder_.path() / "logo.bmp", std::ios::binary) << [] {
    // The largest colour is 399 * 0x101 = 102543, which fits in the 24 bits of a pixel.
    std::vector<uint8_t> bmp = test::makeBmp(400, 200, 24, [](uint32_t x, uint32_t) { return x * 0x101; });
    return std::string(bmp.begin(), bmp.end());
  }();
  nlohmann::json machine = baseMachine();
  machine["console"] = {{"graphics_modes", {"1024x768"}}, {"mode", 2}};
  machine["devices"].push_back({{"type", "firmware-volume"},
                                {"name", "dxe"},
                                {"guid", "5C60F367-A505-419A-859E-2A4FF6CA6FE5"},
                                {"files", {{{"guid", kDefaultLogoFile}, {"type", "raw"}, {"raw_file", "logo.bmp"}}}}});
  machine["platform_services"] = {{"setup_access", nlohmann::json::object()}};
  // The provider is asked first and answers EFI_NOT_FOUND, so the logo comes from the file in the
  // firmware volume above.
  machine["security"] = {{"boot_logo_provider", {{"status", "EFI_NOT_FOUND"}}},
                         {"boot_logo", true},
                         {"update_prologue", true},
                         {"firmware_version", {{"boot_block", "2.5"}, {"system", "2.5"}}},
                         {"secure_boot_config", {{"request", 5}}}};
  machine["smm"] = {{"records", {{{"guid", kUpdateRecord}, {"status", "EFI_SUCCESS"}, {"data", "64 00 00 00"}}}}};
  // Replaces the base machine's 0, so that there is a startup delay and a banner to observe.
  machine["settings"]["PlatformBootTimeout"] = 3;
  const RunResult result = boot(machine);
  ASSERT_EQ(result.outcome["kind"], "os-loader") << result.outcome.dump();

  // Every step in its place, the logo before any other.
  std::vector<std::string> order;
  uint64_t bannerShown = 0;
  // Reduces the first power-on to one list in timeline order. Every platform service call and
  // protocol installation is taken, not just the expected ones, so an extra one between two steps
  // shows up in the comparison.
  for (const nlohmann::json& event : report_["boots"][0]["events"]) {
    const std::string kind = event["kind"];
    if (kind == "boot-logo") order.push_back("logo");
    if (kind == "platform-service")
      order.push_back(event["service"].get<std::string>() + " " + event["call"].get<std::string>());
    if (kind == "protocol-install") order.push_back(event["name"]);
    if (kind == "screen" && event["text"].get<std::string>().find("Executing Startup Delay") != std::string::npos) {
      order.push_back("delay banner");
      // If the banner's text is drawn again, the latest time wins, and the three seconds below are
      // counted from there.
      bannerShown = event["time_us"];
    }
  }
  const std::vector<std::string> stage{"boot-logo-provider get-image",
                                       "logo",
                                       "update-prologue run",
                                       "firmware-version get-version-records",
                                       "setup-access security-stage",
                                       "secure-boot-config get-request",
                                       "PostSecuritySteps",
                                       "PreStartupDelay",
                                       "delay banner"};
  // Whatever was logged before the logo provider's call belongs to earlier phases and is skipped.
  const auto first = std::find(order.begin(), order.end(), stage.front());
  ASSERT_NE(first, order.end()) << nlohmann::json(order).dump();
  // From that call on, the nine entries have to follow each other without a gap; later entries are
  // ignored. The minimum keeps the slice inside the list when fewer than nine are left, and the
  // shorter slice then fails the comparison.
  EXPECT_EQ(std::vector<std::string>(first, first + std::min<size_t>(stage.size(), order.end() - first)), stage)
      << nlohmann::json(order).dump();
  // Centred on 1024x768: (1024 - 400) / 2, (768 - 200) / 2.
  const auto logo = events("boot-logo");
  ASSERT_EQ(logo.size(), 1u);
  EXPECT_EQ(logo[0]["x"], 312);
  EXPECT_EQ(logo[0]["y"], 284);
  EXPECT_EQ(logo[0]["width"], 400);
  // The banner stood for the three seconds of virtual time.
  EXPECT_GE(result.outcome["time_us"].get<uint64_t>() - bannerShown, 3'000'000u);
}

TEST_F(SecurityStageTest, TheAlternateLogoSitsHigherUp) {
  // QX_DeviceOptions byte 3 = 1 picks the alternate logo file and puts the
  // logo's middle at 38.2 % of the screen: 768 * 382 / 1000 - 200 / 2 = 193.
  std::ofstream(folder_.path() / "alternate.bmp", std::ios::binary) << [] {
    // The mask keeps the value within the 256 an 8-bit pixel can hold: the far corner gives 399 +
    // 199 = 598, which becomes 86.
    std::vector<uint8_t> bmp = test::makeBmp(400, 200, 8, [](uint32_t x, uint32_t y) { return (x + y) & 0xFF; });
    return std::string(bmp.begin(), bmp.end());
  }();
  nlohmann::json machine = baseMachine();
  machine["console"] = {{"graphics_modes", {"1024x768"}}};
  machine["devices"].push_back(
      {{"type", "firmware-volume"},
       {"name", "dxe"},
       {"guid", "5C60F367-A505-419A-859E-2A4FF6CA6FE5"},
       {"files",
        {{{"guid", "A44DE0A0-2DFA-400C-A707-6D3D67622A8A"}, {"type", "raw"}, {"raw_file", "alternate.bmp"}}}}});
  machine["variables"].push_back(
      {{"name", "QX_DeviceOptions"}, {"guid", "platform-settings"}, {"hex", "00 00 00 01 00"}});
  // As in the order test, the provider has no image to give, so the logo has to come from the
  // volume's file.
  machine["security"] = {{"boot_logo_provider", {{"status", "EFI_NOT_FOUND"}}}, {"boot_logo", true}};
  boot(machine);
  const auto logo = events("boot-logo");
  ASSERT_EQ(logo.size(), 1u);
  EXPECT_EQ(logo[0]["x"], 312);
  // 768 * 382 / 1000 is cut to 293 by integer division, and half the logo's height leaves 193,
  // against 284 for a centred logo. The horizontal position does not change.
  EXPECT_EQ(logo[0]["y"], 193);
}

// The first byte of the record selects the code handed to the application: 0x68 gives 0x12 and
// 0x6A gives 0x18.
TEST_F(SecurityStageTest, TheUpdateStateStartsTheUpdateApplicationWithItsCode) {
  struct Case {
    const char* state;
    const char* code;
  };
  for (const Case& c : {Case{"68 00 00 00", "12"}, Case{"6A 00 00 00", "18"}}) {
    SCOPED_TRACE(c.state);
    nlohmann::json machine = baseMachine();
    machine["devices"].push_back({{"type", "firmware-volume"},
                                  {"name", "dxe"},
                                  {"guid", "5C60F367-A505-419A-859E-2A4FF6CA6FE5"},
                                  {"files", {{{"guid", kUpdateApp}, {"image", "update"}}}}});
    machine["security"] = {{"firmware_version", {{"boot_block", "2.5"}, {"system", "2.5"}}}};
    machine["smm"] = {{"records", {{{"guid", kUpdateRecord}, {"status", "EFI_SUCCESS"}, {"data", c.state}}}}};
    // Would ask for code 0x11 too, but a start from the record reads no command status.
    machine["variables"].push_back({{"name", "BiosUpdateCmdSts"}, {"guid", "bios-update-status"}, {"uint32", 1}});
    const RunResult result = boot(machine);
    EXPECT_EQ(result.outcome["kind"], "os-loader");
    std::vector<std::string> started;
    // Boot0001 has no optional data, so the loader's own start is passed over and just the update
    // application is collected.
    for (const nlohmann::json& start : events("image-start")) {
      if (start.contains("load_options")) started.push_back(start["load_options"]);
    }
    // The load options are 24 bytes, the code followed by 23 zeros. Comparing the whole list also
    // proves that the application started once.
    EXPECT_EQ(started, std::vector<std::string>{std::string(c.code) + " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                                                                      "00 00 00 00 00 00 00 00"});
  }
}

// Record state 0x64 starts nothing by itself, which leaves the decision to BiosUpdateCmdSts.
TEST_F(SecurityStageTest, TheCommandStatusStartsTheUpdateOnceTheHotKeyWindowCloses) {
  struct Case {
    uint32_t status;
    const char* code;  // nullptr: not started
  };
  // 0x101 and 0x206 repeat the low bytes of 1 and 6 with a second byte set: with 1 there the
  // update still starts with code 0x11, with 2 there it does not start.
  for (const Case& c : {Case{1, "11"}, Case{0x101, "11"}, Case{6, "15"}, Case{0x206, nullptr}}) {
    SCOPED_TRACE(c.status);
    nlohmann::json machine = baseMachine();
    machine["devices"].push_back({{"type", "firmware-volume"},
                                  {"name", "dxe"},
                                  {"guid", "5C60F367-A505-419A-859E-2A4FF6CA6FE5"},
                                  {"files", {{{"guid", kUpdateApp}, {"image", "update"}}}}});
    machine["security"] = {{"firmware_version", {{"boot_block", "2.5"}, {"system", "2.5"}}}};
    machine["smm"] = {{"records", {{{"guid", kUpdateRecord}, {"status", "EFI_SUCCESS"}, {"data", "64 00 00 00"}}}}};
    machine["variables"].push_back(
        {{"name", "BiosUpdateCmdSts"}, {"guid", "bios-update-status"}, {"uint32", c.status}});
    boot(machine);
    std::vector<std::string> order;
    // Both kinds of event go into one list, so the comparison checks that the window closed before
    // the application started, not merely that both happened.
    for (const nlohmann::json& event : report_["boots"][0]["events"]) {
      if (event["kind"] == "protocol-install" && event["name"] == "HotKeyWindowClosedProtocol")
        order.push_back("closed");
      // The update application is the one image started with 24 bytes of load options.
      if (event["kind"] == "image-start" && event.value("load_options_size", 0) == 24) {
        // The options are printed as hex pairs, so the first two characters are the code byte,
        // "11" for status 1.
        order.push_back(event["load_options"].get<std::string>().substr(0, 2));
      }
    }
    // The window closes in every case; without a start its entry stands alone.
    const std::vector<std::string> expected =
        c.code != nullptr ? std::vector<std::string>{"closed", c.code} : std::vector<std::string>{"closed"};
    EXPECT_EQ(order, expected);
  }
}

// Compares a boot block version with system version 2.6. Only 2.5, which is readable and
// different, brings up the notice; an equal version, a null one and the "past-buffer" one let the
// boot go on without a dialog.
TEST_F(SecurityStageTest, DifferentVersionsShowTheMismatchNotice) {
  struct Case {
    // Held as JSON rather than as a string because one case passes null.
    nlohmann::json bootBlock;
    bool shown;
  };
  for (const Case& c : {Case{"2.5", true}, Case{"2.6", false}, Case{nullptr, false}, Case{"past-buffer", false}}) {
    SCOPED_TRACE(c.bootBlock.dump());
    nlohmann::json machine = baseMachine();
    machine["security"] = {{"firmware_version", {{"boot_block", c.bootBlock}, {"system", "2.6"}}}};
    machine["smm"] = {{"records", {{{"guid", kUpdateRecord}, {"status", "EFI_SUCCESS"}, {"data", "64 00 00 00"}}}}};
    // Closes the notice through its OK button, after which the boot still reaches the loader.
    machine["keys"] = "Enter";
    const RunResult result = boot(machine);
    EXPECT_EQ(result.outcome["kind"], "os-loader");
    const auto boxes = events("dialog");
    ASSERT_EQ(boxes.size(), c.shown ? 1u : 0u);
    if (c.shown) {
      EXPECT_EQ(boxes[0]["title"], "QX BIOS Version Mismatch");
      const auto& lines = boxes[0]["lines"];
      // Has to be fatal, since the checks below read up to index 7.
      ASSERT_EQ(lines.size(), 8u);
      EXPECT_EQ(lines[0], "The System BIOS version does not match the Boot Block Version.");
      // The notice pads both parts of a version to two digits, so 2.5 reads 02.05.
      EXPECT_EQ(lines[6], "Boot Block Version: 02.05");
      EXPECT_EQ(lines[7], "System BIOS Version: 02.06");
      EXPECT_EQ(boxes[0]["buttons"], nlohmann::json::array({"OK"}));
    }
  }
}

}  // namespace
}  // namespace qx::host
