/*
 * Checks which standard UEFI variables the driver writes, repairs, leaves or deletes for given
 * platform settings. A test powers a machine on through installSettings, puts values in its
 * variable store, runs InitializeArchitectedVariables or UpdateTimeoutAndBootOptionSupport, and
 * compares the stored bytes and attributes. The power-on has to come first, because it creates the
 * firmware and store that the set and variable helpers use.
 */
#include "driver/core/ArchitectedVariables.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/firmware/StatusReport.h"
#include "driver/settings/DynamicSettings.h"
#include "tests/driver/core/SettingsMachineFixture.h"

namespace {

using namespace qx::test;
using qx::host::MachineSetting;

// The closing NUL counts as part of the value, so "de" gives three bytes. Passing false builds a
// string that does not end inside its variable.
Bytes ascii(const std::string& text, bool terminated = true) {
  Bytes bytes(text.begin(), text.end());
  if (terminated) bytes.push_back(0);
  return bytes;
}

Bytes le16(uint16_t value) { return Bytes{static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)}; }

class ArchitectedVariablesTest : public SettingsMachineFixture {
 protected:
  // Powering on replaces the machine and empties its store, so variables have to be set after this
  // call, not before it.
  void installSettings(uint16_t timeout, uint16_t errorRecordLevel = 0, bool connectOnDemand = false) {
    std::vector<MachineSetting> list{
        {"PlatformBootTimeout", std::nullopt, PlatformBootTimeoutToken, MachineSetting::Width::Uint16, timeout, {}},
        {"HardwareErrorRecordLevel",
         std::nullopt,
         HardwareErrorRecordLevelToken,
         MachineSetting::Width::Uint16,
         errorRecordLevel,
         {}},
        {"ConInConnectOnDemand",
         std::nullopt,
         ConInConnectOnDemandToken,
         MachineSetting::Width::Boolean,
         connectOnDemand ? 1u : 0u,
         {}},
    };
    powerOn(list);
  }
};

TEST_F(ArchitectedVariablesTest, OsIndicationsThatDoNotFitAreDeleted) {
  installSettings(0xFFFF);
  // Attributes 0x7 are non-volatile, boot and runtime access; 0x6 lacks the non-volatile bit. The
  // value 4 sets bit 2, which lies outside the supported mask of 1, and the last two cases miss
  // the required size of eight bytes.
  struct Case {
    const char* name;
    Bytes value;
    uint32_t attributes;
    bool kept;
  } cases[] = {
      {"boot to firmware UI, NV", {1, 0, 0, 0, 0, 0, 0, 0}, 0x7, true},
      {"volatile", {1, 0, 0, 0, 0, 0, 0, 0}, 0x6, false},
      {"unsupported bit", {4, 0, 0, 0, 0, 0, 0, 0}, 0x7, false},
      {"four bytes", {1, 0, 0, 0}, 0x7, false},
      {"sixteen bytes", Bytes(16, 0), 0x7, false},
  };
  for (const Case& c : cases) {
    // Starting without the variable keeps the attributes and size of one case from affecting the
    // next.
    remove(u"OsIndications", gEfiGlobalVariableGuid);
    set(u"OsIndications", gEfiGlobalVariableGuid, c.value, c.attributes);
    InitializeArchitectedVariables();
    EXPECT_EQ(variable(u"OsIndications", gEfiGlobalVariableGuid).has_value(), c.kept) << c.name;
  }
  // Bit 0, boot to firmware UI, is the one indication offered. The variable is volatile, hence
  // 0x6.
  EXPECT_EQ(variable(u"OsIndicationsSupported", gEfiGlobalVariableGuid), (Bytes{1, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(attributes(u"OsIndicationsSupported", gEfiGlobalVariableGuid), 0x6u);
}

TEST_F(ArchitectedVariablesTest, UnsetPlatformDefaultsLeaveTheVariables) {
  // 0xFFFF and 0 are the settings' "no default" values for the timeout and the error record level.
  installSettings(0xFFFF, 0);
  set(u"Timeout", gEfiGlobalVariableGuid, le16(9));
  InitializeArchitectedVariables();
  EXPECT_EQ(variable(u"Timeout", gEfiGlobalVariableGuid), le16(9)) << "0xFFFF leaves the user's Timeout";
  EXPECT_FALSE(variable(u"HwErrRecSupport", gEfiGlobalVariableGuid));
}

TEST_F(ArchitectedVariablesTest, PlatformDefaultsAreWrittenOnlyWhenTheyChange) {
  installSettings(3, 2);
  InitializeArchitectedVariables();
  EXPECT_EQ(variable(u"Timeout", gEfiGlobalVariableGuid), le16(3));
  EXPECT_EQ(variable(u"HwErrRecSupport", gEfiGlobalVariableGuid), le16(2));
  EXPECT_EQ(variable(u"PlatformLangCodes", gEfiGlobalVariableGuid), ascii(PlatformLanguageCodes));
  EXPECT_EQ(variable(u"PlatformLang", gEfiGlobalVariableGuid), ascii("en-US"));

  // The counts are taken after the first run, which does write, so equality below shows that the
  // second run added no write.
  size_t timeoutWrites = writesOf("Timeout");
  size_t codesWrites = writesOf("PlatformLangCodes");
  InitializeArchitectedVariables();
  EXPECT_EQ(writesOf("Timeout"), timeoutWrites) << "an unchanged Timeout is not rewritten";
  EXPECT_EQ(writesOf("PlatformLangCodes"), codesWrites) << "the list already stored is not rewritten";
}

TEST_F(ArchitectedVariablesTest, PlatformLangMustNameAListedLanguage) {
  installSettings(0xFFFF);
  // The match is exact: "de-de" differs in case, "en-US;" carries a separator, "de" is just a
  // prefix, and "ru-RU" has no terminator. Each of these is replaced by en-US.
  struct Case {
    Bytes stored;
    Bytes expected;
  } cases[] = {
      {ascii("de-DE"), ascii("de-DE")}, {ascii("de-de"), ascii("en-US")},        {ascii("en-US;"), ascii("en-US")},
      {ascii("de"), ascii("en-US")},    {ascii("ru-RU", false), ascii("en-US")},
  };
  for (const Case& c : cases) {
    set(u"PlatformLang", gEfiGlobalVariableGuid, c.stored);
    InitializeArchitectedVariables();
    EXPECT_EQ(variable(u"PlatformLang", gEfiGlobalVariableGuid), c.expected)
        << std::string(c.stored.begin(), c.stored.end());
  }
  // Empty entries between semicolons are stepped over, and an empty name matches none of them.
  EXPECT_TRUE(IsLanguageSupported(";;en-US;;fr-FR", "fr-FR"));
  EXPECT_FALSE(IsLanguageSupported("en-US", ""));
}

TEST_F(ArchitectedVariablesTest, TimeoutOverrideIsUndoneAndBootOptionSupportWritten) {
  installSettings(0xFFFF, 0, true);
  set(u"Timeout", gEfiGlobalVariableGuid, le16(0));
  set(u"TimeoutBackup", BdsDriverGuid, le16(5));
  set(u"TimeoutModify", BdsDriverGuid, Bytes{1});
  // The backup of 5 replaces the overriding Timeout of 0, and both helper variables are then
  // deleted.
  UpdateTimeoutAndBootOptionSupport();
  EXPECT_EQ(variable(u"Timeout", gEfiGlobalVariableGuid), le16(5));
  EXPECT_FALSE(variable(u"TimeoutBackup", BdsDriverGuid));
  EXPECT_FALSE(variable(u"TimeoutModify", BdsDriverGuid));
  // The bytes are a little-endian UINT32. Here it is 2, application boot options without key
  // support, because ConIn is connected on demand.
  EXPECT_EQ(variable(u"BootOptionSupport", gEfiGlobalVariableGuid), (Bytes{2, 0, 0, 0}));
  EXPECT_EQ(attributes(u"BootOptionSupport", gEfiGlobalVariableGuid), 0x6u);
}

TEST_F(ArchitectedVariablesTest, KeyOptionsAreOfferedWhenConInIsConnectedAtOnce) {
  installSettings(0xFFFF, 0, false);
  UpdateTimeoutAndBootOptionSupport();
  // Read as 0x0303: bit 0 offers key options, bit 1 application options, and the field at bits 8
  // and 9 allows up to three keys in a combination.
  EXPECT_EQ(variable(u"BootOptionSupport", gEfiGlobalVariableGuid), (Bytes{3, 3, 0, 0}));
}

}  // namespace
