/*
 * Converts status codes to text and back, by name where one is known and as hex with a 0x prefix
 * otherwise.
 */
#include "host/common/EfiStatusText.h"

#include <gtest/gtest.h>

namespace qx::host {
namespace {

TEST(EfiStatusTextTest, NamesRoundTrip) {
  for (EFI_STATUS status : {EFI_SUCCESS, EFI_LOAD_ERROR, EFI_NOT_FOUND, EFI_HTTP_ERROR, EFI_END_OF_FILE,
                            EFI_WARN_RESET_REQUIRED, EFI_SECURITY_VIOLATION}) {
    std::string name = statusName(status);
    EXPECT_EQ(name.rfind("EFI_", 0), 0u) << name;
    EXPECT_EQ(parseStatus(name), status) << name;
  }
  EXPECT_EQ(statusName(EFI_NOT_FOUND), "EFI_NOT_FOUND");
}

TEST(EfiStatusTextTest, UnnamedValuesPrintAndParseAsHex) {
  const EFI_STATUS oem = 0xC000000000000001ull;
  EXPECT_EQ(statusName(oem), "0xC000000000000001");
  EXPECT_EQ(parseStatus("0xC000000000000001"), oem);
  // ENCODE_ERROR sets the top bit, and 29 is 0x1D. Hex output is padded to 16 digits.
  EXPECT_EQ(statusName(ENCODE_ERROR(29)), "0x800000000000001D");
}

TEST(EfiStatusTextTest, RefusesUnknownText) {
  // Names are case-sensitive, and numbers need the prefix and at least one digit. The last text
  // has 17 digits, more than 64 bits can hold.
  for (const char* text : {"", "EFI_NOPE", "efi_success", "0x", "0x12G", "12", "0x1ffffffffffffffff"}) {
    EXPECT_FALSE(parseStatus(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace qx::host
