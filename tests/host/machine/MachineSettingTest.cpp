/*
 * Checks how one entry of the "settings" object becomes a token number, a width and a value. The
 * key is either a known name, which brings its own token and width, or a token number with an
 * optional GUID in front, whose value must then say its width. Plain values end up in number,
 * while text and bytes end up in buffer with the Pointer width.
 */
#include "host/machine/MachineSetting.h"

#include <gtest/gtest.h>

#include "host/common/GuidText.h"

namespace qx::host {
namespace {

using Width = MachineSetting::Width;

MachineSetting parse(const std::string& key, const char* valueJson) {
  const nlohmann::json value = nlohmann::json::parse(valueJson);
  return parseMachineSetting(key, DescriptionNode(value, "$.settings." + key));
}

TEST(MachineSettingTest, KnownNamesTakePlainValuesOfTheirWidth) {
  // Text is stored as 16-bit characters with a terminator, so "QX" takes 6 bytes.
  auto vendor = parse("PlatformFirmwareVendor", R"("QX")");
  EXPECT_FALSE(vendor.tokenSpace);
  EXPECT_EQ(vendor.token, 0x156u);
  EXPECT_EQ(vendor.width, Width::Pointer);
  EXPECT_EQ(vendor.buffer, (std::vector<uint8_t>{'Q', 0, 'X', 0, 0, 0}));

  // A number may be written as hexadecimal text; a boolean, as in the next setting, is stored as 1
  // when true.
  auto revision = parse("PlatformFirmwareRevision", R"("0x00010002")");
  EXPECT_EQ(revision.width, Width::Uint32);
  EXPECT_EQ(revision.number, 0x10002u);

  auto onDemand = parse("ConInConnectOnDemand", "true");
  EXPECT_EQ(onDemand.token, 0x1B3u);
  EXPECT_EQ(onDemand.number, 1u);

  auto tpm = parse("ActiveTpmInterfaceType", "255");
  // Only some names belong to a token space of their own. This must be an ASSERT because the next
  // line dereferences the optional.
  ASSERT_TRUE(tpm.tokenSpace);
  EXPECT_EQ(guidToText(*tpm.tokenSpace), "0D3FB176-9569-4D51-A3EF-7D61C64FEABA");
  EXPECT_EQ(tpm.token, 0x1001Eu);

  // A GUID is stored with its first three fields low byte first, so 00112233 becomes 33 22 11 00,
  // and its last eight bytes in written order.
  auto logo = parse("BootLogoFile", R"({"guid": "00112233-4455-6677-8899-AABBCCDDEEFF"})");
  EXPECT_EQ(logo.buffer, (std::vector<uint8_t>{0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99, 0xAA, 0xBB,
                                               0xCC, 0xDD, 0xEE, 0xFF}));
}

TEST(MachineSettingTest, TokensByNumberNameTheirWidth) {
  // A bare number says nothing about the size of its value, so the value is an object whose one
  // member names the width.
  auto plain = parse("0x2A0", R"({"uint16": 513})");
  EXPECT_FALSE(plain.tokenSpace);
  EXPECT_EQ(plain.token, 0x2A0u);
  EXPECT_EQ(plain.width, Width::Uint16);
  EXPECT_EQ(plain.number, 513u);

  // The part before the colon is the token space, the part after it the token. Hex bytes are kept
  // as given, with no terminator added.
  auto spaced = parse("AE20B3FA-9CB0-4172-950C-6B3A52688761:0x40000099", R"({"hex": "01 02"})");
  ASSERT_TRUE(spaced.tokenSpace);
  EXPECT_EQ(spaced.token, 0x40000099u);
  EXPECT_EQ(spaced.width, Width::Pointer);
  EXPECT_EQ(spaced.buffer, (std::vector<uint8_t>{1, 2}));
}

TEST(MachineSettingTest, BadSettingsNameTheirPath) {
  const std::vector<std::pair<std::string, const char*>> cases{
      {"PlatformBootTimeout", "65536"},           // above UINT16
      {"ConInConnectOnDemand", R"("yes")"},       // not a boolean
      {"PlatformFirmwareVendor", "5"},            // a pointer needs text or bytes
      {"NoSuchSetting", "1"},                     // neither a name nor a number
      {"0x160", "3"},                             // by number without a width
      {"0x160", R"({"uint16": 1, "uint8": 1})"},  // two widths
      {"0x160", R"({"float": 1})"},               // unknown width
      {"not-a-guid:0x1", R"({"uint8": 1})"},      // bad token space
  };
  for (const auto& [key, value] : cases) {
    try {
      parse(key, value);
      ADD_FAILURE() << key << " = " << value << " was accepted";
    } catch (const DescriptionError& error) {
      // Searching from position 0 only asks that the path begins with the setting's own; the error
      // may point deeper, at a member inside the value.
      EXPECT_EQ(error.path().rfind("$.settings." + key, 0), 0u) << error.what();
    }
  }
}

}  // namespace
}  // namespace qx::host
