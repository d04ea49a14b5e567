/*
 * Installs the HII services on the test machine and points the driver's global firmware context at
 * them for as long as the fixture lives.
 */
#include "tests/driver/ui/HiiStringsFixture.h"

#include "driver/firmware/FirmwareContext.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"
#include "host/hii/HiiInstaller.h"

namespace qx::test {

HiiStringsFixture::HiiStringsFixture() {
  // Must come first: LocateProtocol finds only what is already installed.
  host::installHii(firmware(), machine());
  void* database = nullptr;
  void* strings = nullptr;
  gBS->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, &database);
  gBS->LocateProtocol(&gEfiHiiStringProtocolGuid, nullptr, &strings);
  // EXPECT, since gtest's ASSERT macros return and cannot be used in a constructor.
  EXPECT_NE(database, nullptr) << "the firmware publishes no HII database";
  EXPECT_NE(strings, nullptr) << "the firmware publishes no HII string protocol";
  gFirmwareContext.HiiDatabase = static_cast<EFI_HII_DATABASE_PROTOCOL*>(database);
  gFirmwareContext.HiiString = static_cast<EFI_HII_STRING_PROTOCOL*>(strings);
}

HiiStringsFixture::~HiiStringsFixture() {
  // The context is global and outlives the machine, so its pointers are cleared before the base
  // class is destroyed.
  gFirmwareContext.HiiDatabase = nullptr;
  gFirmwareContext.HiiString = nullptr;
}

void HiiStringsFixture::setPlatformLang(std::string_view language) {
  std::vector<uint8_t> bytes(language.begin(), language.end());
  bytes.push_back(0);
  setVariable(u"PlatformLang", gEfiGlobalVariableGuid, bytes);
}

std::u16string takeString(CHAR16* string) {
  // The marker keeps a missing string distinct from an empty one.
  std::u16string result = string == nullptr ? u"<null>" : std::u16string(string);
  FreePool(string);
  return result;
}

}  // namespace qx::test
