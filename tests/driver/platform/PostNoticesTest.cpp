/*
 * Checks what ShowPostNotices leaves on the screen: three warnings on fixed rows, the
 * manufacturing banner, the hot key prompt and the footer. Each test describes a machine in JSON,
 * powers it on, adds variables and prompt strings where it needs them, and reads the screen buffer
 * afterwards. That order matters, as a power-on discards the previous machine with its variables
 * and its screen. The last two tests check the platform queries IsLanRemoteWake and
 * IsSmcInProgress, which give a plain yes or no.
 */
#include "driver/platform/PostNotices.h"

#include <qx/PlatformBdsHooks.h>

#include "driver/platform/ManagementEngineStatus.h"
#include "driver/platform/PlatformQueries.h"
#include "driver/settings/PlatformVariables.h"
#include "driver/ui/StringPackageRegistration.h"
#include "driver/ui/StringPackages.h"
#include "host/core/HandleDatabase.h"
#include "host/variables/VariableService.h"
#include "tests/driver/platform/PlatformMachineFixture.h"

namespace qx::test {
namespace {

constexpr char kW1[] = "Warning:  This BIOS is Not for Production Use.";
constexpr char kW2[] = "Warning:  Your system is not fully configured.  Please contact QX customer support.";
constexpr char kW3[] = "Warning:  Secure boot is disabled";

// "FactoryConfig": 250 characters of "xx", with "cq" at element `at`.
std::vector<uint8_t> factoryConfig(size_t at, size_t size = 500) {
  std::vector<uint8_t> bytes(size, 'x');
  // Each character takes two bytes, low byte first, so clearing the odd bytes turns the buffer
  // into 16-bit text.
  for (size_t i = 1; i < size; i += 2) bytes[i] = 0;
  // Writes the pair only if both characters fit. With 500 bytes there are 250 elements, so the
  // last possible position is 248. Position 10 fills bytes 20 and 22.
  if (at + 1 < size / 2) {
    bytes[at * 2] = 'c';
    bytes[at * 2 + 2] = 'q';
  }
  return bytes;
}

class PostNoticesTest : public PlatformMachineFixture {
 protected:
  void set(std::u16string_view name, const EFI_GUID& guid, const std::vector<uint8_t>& data) {
    // Attributes 0x7 make the variable non-volatile and visible to boot and runtime code. A failed
    // ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_EQ(firmware().variables().set(name, guid, 0x7, data), EFI_SUCCESS);
  }
  void registerPromptStrings() {
    // Has to be repeated after each power-on, because the strings are registered with the machine
    // that is running.
    ASSERT_NE(RegisterStringPackages(&HotKeyPromptStringsGuid, nullptr, HotKeyPromptStrings, nullptr), nullptr);
  }
  std::string row(uint32_t index) { return screen().rowText(index); }
};

TEST_F(PostNoticesTest, WarningsFollowTheFirmwareTheConfigurationAndTheFactoryCode) {
  // A missing query counts as a "no": without the production query W1 appears, without the
  // configuration query W2. W3 needs both the factory code and secure boot that is off or has no
  // variable. The code is read in pairs that start at even elements, so "cq" at 11 is split
  // between the pairs 10-11 and 12-13. The last row passes 502 bytes, and a value of that size is
  // not accepted even with "cq" at 10.
  struct Case {
    const char* name;
    unsigned release;
    const char* production;  // "true", "false" or "null" (no query)
    const char* complete;
    std::optional<std::vector<uint8_t>> factory;
    std::optional<uint8_t> secureBoot;
    bool w1, w2, w3;
  } cases[] = {
      {"production build, all done", 0x20, "true", "true", std::nullopt, std::nullopt, false, false, false},
      {"release 0x5A", 0x5A, "true", "true", std::nullopt, std::nullopt, true, false, false},
      {"release 0", 0, "true", "true", std::nullopt, std::nullopt, true, false, false},
      {"no production query", 0x20, "null", "true", std::nullopt, std::nullopt, true, false, false},
      {"not configured", 0x20, "true", "false", std::nullopt, std::nullopt, false, true, false},
      {"no configuration query", 0x20, "true", "null", std::nullopt, std::nullopt, false, true, false},
      {"cq at 10, secure boot off", 0x20, "true", "true", factoryConfig(10), 0, false, false, true},
      {"cq at 10, secure boot absent", 0x20, "true", "true", factoryConfig(10), std::nullopt, false, false, true},
      {"cq at 10, secure boot on", 0x20, "true", "true", factoryConfig(10), 1, false, false, false},
      {"cq at 11 is not a pair", 0x20, "true", "true", factoryConfig(11), 0, false, false, false},
      {"501 bytes", 0x20, "true", "true", factoryConfig(10, 502), 0, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string post = R"({"post": {)";
    std::string sep;
    // The comma operator keeps both assignments under the condition, so the separator is set only
    // when a first member was written and the JSON stays valid with either member left out.
    if (std::string(c.production) != "null") post += R"("production": )" + std::string(c.production), sep = ", ";
    if (std::string(c.complete) != "null") post += sep + R"("configuration_complete": )" + c.complete;
    powerOn(post + R"(}, "settings": {"FirmwareReleaseNumber": )" + std::to_string(c.release) + "}}");
    if (c.factory) set(FactoryConfigName, FactoryConfigVariableGuid, *c.factory);
    if (c.secureBoot) set(SecureBootEnableName, SecureBootSettingVariableGuid, {*c.secureBoot});
    ShowPostNotices();
    // W2 is longer than the 80 columns of the screen and goes on on the next row.
    EXPECT_EQ(row(8) == kW1, c.w1) << row(8);
    // Joining the two rows restores the whole text, since the first one is filled to its last
    // column.
    EXPECT_EQ(row(5) + row(6) == kW2, c.w2) << row(5);
    EXPECT_EQ(row(2) == kW3, c.w3) << row(2);
    if (c.w1) {
      EXPECT_EQ(screen().attributeAt(0, 8), 0x4F);
      // sizeof counts the closing zero. The text has 46 characters and kW1 takes 47 bytes, so
      // column 45 is its last character and column 46 the first one behind it.
      EXPECT_EQ(screen().attributeAt(sizeof kW1 - 2, 8), 0x4F);
      EXPECT_EQ(screen().attributeAt(sizeof kW1 - 1, 8), 0x07);  // past the warning, the screen as it was
    }
  }
}

TEST_F(PostNoticesTest, ManufacturingBannerPromptFooterFromTheLargestModeInThePlatformLanguage) {
  // Combines everything that can appear besides the warnings. The message exists in two languages
  // and PlatformLang is set to German, so both the message and the prompt must come out in German.
  powerOn(R"({"console": {"mode": 2},
              "post": {"production": true, "configuration_complete": true,
                       "message": {"en-US": "Support: example.com", "de-DE": "Hilfe: example.com"}},
              "dialogs": {"manufacturing": {"mode": true, "banner": [7, 0, 0]}},
              "settings": {"FirmwareReleaseNumber": 32, "BiosBuildVersionString": "Q71 Ver. 01.02.03"}})");
  set(u"PlatformLang", gEfiGlobalVariableGuid, {'d', 'e', '-', 'D', 'E', 0});
  registerPromptStrings();
  ShowPostNotices();
  // The 7 is the first of the three banner values in the description.
  EXPECT_EQ(row(1), "System is booting in Manufacturing Program Mode... : 7");
  EXPECT_EQ(screen().attributeAt(0, 1), 0x4F);
  // The footer is built upwards from row 30: the prompt at the bottom, the support message above
  // it and the build version above that.
  EXPECT_EQ(row(30), "ESC-Taste drücken für das Startmenü");
  EXPECT_EQ(row(29), "Hilfe: example.com");
  EXPECT_EQ(row(28), "BIOS Build Version: Q71 Ver. 01.02.03");
  // The cursor must be back on the top row, so that later output does not start below the footer.
  EXPECT_EQ(firmware().console().output().protocol()->Mode->CursorRow, 0);
}

TEST_F(PostNoticesTest, AHotKeyPendingFromThePreviousBootReplacesThePrompt) {
  powerOn(R"({"console": {"mode": 2}, "post": {"production": true, "configuration_complete": true},
              "settings": {"FirmwareReleaseNumber": 32}, "hardware": {"cmos": {"0xED": "0x14"}}})");  // extended
                                                                                                      // register 0x6D:
                                                                                                      // F10
  registerPromptStrings();
  ShowPostNotices();
  // Thirty line breaks put the text on row 30, counted from 0. Comparing the whole screen also
  // shows that the usual prompt was not printed as well.
  EXPECT_EQ(screen().text(), std::string(30, '\n') + "Entering Setup Menu...\n");

  // The same machine without the CMOS value shows the normal prompt. No PlatformLang is set here,
  // and the text is English.
  powerOn(R"({"console": {"mode": 2}, "post": {"production": true, "configuration_complete": true},
              "settings": {"FirmwareReleaseNumber": 32}})");
  registerPromptStrings();
  ShowPostNotices();
  EXPECT_EQ(screen().text(), std::string(30, '\n') + "Press the ESC key for Startup Menu\n");
}

TEST_F(PostNoticesTest, PromptAndFooterStayOffWithTheAlternateLogoOrAShownPrompt) {
  // Each machine is free of warnings and has one setting that suppresses the prompt. The first
  // also has a message, which would show up if the footer were still drawn.
  const char* machines[] = {
      R"({"post": {"production": true, "configuration_complete": true, "message": "Hi"},
          "settings": {"FirmwareReleaseNumber": 32, "AlternateLogoSelected": true}})",
      R"({"post": {"production": true, "configuration_complete": true},
          "settings": {"FirmwareReleaseNumber": 32, "HotKeyPromptShown": true}})",
  };
  for (const char* description : machines) {
    powerOn(description);
    registerPromptStrings();
    ShowPostNotices();
    EXPECT_EQ(screen().text(), "") << description;
  }
}

TEST_F(PostNoticesTest, TheManagementEngineHookIsCalledOnceThroughTheTable) {
  powerOn(R"({"post": {"production": true, "configuration_complete": true},
              "settings": {"FirmwareReleaseNumber": 32},
              "hardware": {"management_engine": {"status": "0x00000010"}}})");
  auto hooks = firmware().handles().handlesWith(PlatformBdsHooksProtocolGuid);
  // The hook is patched into the table the platform installed, so there must be exactly one to
  // patch.
  ASSERT_EQ(hooks.size(), 1u);
  auto* table = static_cast<uint8_t*>(firmware().handles().find(hooks[0], PlatformBdsHooksProtocolGuid));
  const auto hook = reinterpret_cast<uint64_t>(&ManagementEngineStatusHook);
  // Stores the function's address at the byte offset of the post message entry. This has to happen
  // before ShowPostNotices, which calls through the table.
  std::memcpy(table + PlatformBdsHooksPostMessageOffset, &hook, sizeof hook);
  ShowPostNotices();
  // Position 0 means that the message is the first thing on the screen.
  EXPECT_EQ(screen().text().find("WARNING!! - Machine is not in committed state!"), 0u);
  // The first memory-mapped read of the boot is recorded at this address, which shows that the
  // hook really queried the hardware.
  EXPECT_EQ(events("mmio-read").front()["address"], "0xF80B0000");
}

TEST_F(PostNoticesTest, LanWakeComesFromTheFirstSystemInformationRecord) {
  // Wake-up type 5 is a LAN wake in SMBIOS. In the second row the first record says 6, so the 5 in
  // the later record must not count. The raw record gives its length as 0x10, while the wake-up
  // type sits at offset 0x18, beyond its end.
  const std::pair<const char*, bool> cases[] = {
      {R"({"smbios": [{"type": 1, "wake_up_type": 5}]})", true},
      {R"({"smbios": [{"type": 1, "wake_up_type": 6}, {"type": 1, "wake_up_type": 5}]})", false},
      {R"({"smbios": [{"raw": "01 10 00 00"}]})", false},  // too short for the field
      {R"({})", false},
  };
  for (const auto& [description, wake] : cases) {
    powerOn(description);
    EXPECT_EQ(IsLanRemoteWake(), wake) << description;
  }
}

TEST_F(PostNoticesTest, SmcInProgressIsOneNonZeroByte) {
  // The two-byte value is refused for its size, although both of its bytes are non-zero.
  const std::pair<std::vector<uint8_t>, bool> cases[] = {{{1}, true}, {{0}, false}, {{1, 1}, false}};
  for (const auto& [value, expected] : cases) {
    powerOn("{}");
    set(SmcInProgressName, PlatformSettingsVariableGuid, value);
    EXPECT_EQ(IsSmcInProgress(), expected) << value.size();
  }
  // A new machine has no such variable, and its absence means no.
  powerOn("{}");
  EXPECT_FALSE(IsSmcInProgress());
}

}  // namespace
}  // namespace qx::test
