/*
 * Checks the translation between UEFI variables and efivarfs files in both directions: name and
 * GUID to a file name, attributes and data to file contents. What cannot be translated must yield
 * no result instead of a damaged one.
 */
#include "host/variables/EfivarfsFormat.h"

#include <gtest/gtest.h>

namespace qx::host {
namespace {

constexpr EFI_GUID kGlobal = {0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};

TEST(EfivarfsFormatTest, FileNamesCarryTheNameAndTheLowerCaseGuid) {
  EXPECT_EQ(efivarfsFileName(u"BootOrder", kGlobal), "BootOrder-8be4df61-93ca-11d2-aa0d-00e098032b8c");
  EXPECT_EQ(efivarfsFileName(u"Caf\u00E9", kGlobal), "Caf\xC3\xA9-8be4df61-93ca-11d2-aa0d-00e098032b8c");
  // A dash inside the name is fine: the GUID is always the last 36 characters.
  auto id = parseEfivarfsFileName("My-Var-8BE4DF61-93CA-11D2-AA0D-00E098032B8C");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->name, u"My-Var");
  EXPECT_EQ(id->guid, kGlobal);
}

TEST(EfivarfsFormatTest, NamesNoFileCanCarryAreRefused) {
  EXPECT_FALSE(efivarfsFileName(u"", kGlobal));
  EXPECT_FALSE(efivarfsFileName(u"../../etc/passwd", kGlobal));
  // A file name holds at most 255 bytes on Linux: 218 for the name, one dash and 36 for the GUID
  // just fit, and 219 is one too many.
  EXPECT_FALSE(efivarfsFileName(std::u16string(219, u'x'), kGlobal));
  EXPECT_TRUE(efivarfsFileName(std::u16string(218, u'x'), kGlobal));
}

TEST(EfivarfsFormatTest, FileNamesThatAreNoVariableAreRefused) {
  // Among these are an empty variable name, a missing dash, a GUID one digit short, one with a
  // letter that is not hexadecimal, a name that is not UTF-8 and a leftover temporary file.
  for (const char* name :
       {"", "BootOrder", "-8be4df61-93ca-11d2-aa0d-00e098032b8c", "BootOrder8be4df61-93ca-11d2-aa0d-00e098032b8c",
        "BootOrder-8be4df61-93ca-11d2-aa0d-00e098032b8", "BootOrder-8be4df61-93ca-11d2-aa0d-00e098032b8x",
        "\xFF\xFE-8be4df61-93ca-11d2-aa0d-00e098032b8c", ".qxbds-write-ab12CD"}) {
    EXPECT_FALSE(parseEfivarfsFileName(name)) << name;
  }
}

TEST(EfivarfsFormatTest, ContentsAreLittleEndianAttributesThenData) {
  const std::vector<uint8_t> data = {0x01, 0x00, 0x02, 0x00};
  const std::vector<uint8_t> contents = encodeEfivarfsContents(0x07, data);
  EXPECT_EQ(contents, (std::vector<uint8_t>{0x07, 0, 0, 0, 0x01, 0x00, 0x02, 0x00}));
  std::string error;
  auto decoded = decodeEfivarfsContents(contents, error);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->attributes, 7u);
  EXPECT_EQ(decoded->data, data);

  // Three bytes are too few for the 32-bit attributes. Four hold the attributes but no data, and a
  // variable without data does not exist in UEFI.
  EXPECT_FALSE(decodeEfivarfsContents(std::vector<uint8_t>{7, 0, 0}, error));
  EXPECT_FALSE(decodeEfivarfsContents(std::vector<uint8_t>{7, 0, 0, 0}, error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace qx::host
