/*
 * Registers string arrays and exports the resulting HII package list to compare it byte for byte.
 * Each array starts with a 4-byte length that counts itself; its packages follow. Registration
 * drops those lengths and puts the packages in argument order between one list header and one END
 * package. The argument list ends with a null pointer, and a failed registration returns null
 * without leaving pool buffers behind.
 */
#include "driver/ui/StringPackageRegistration.h"

#include <gtest/gtest.h>

#include <vector>

#include "driver/firmware/FirmwareContext.h"
#include "driver/ui/HiiStrings.h"
#include "driver/ui/StringPackages.h"
#include "host/common/LittleEndian.h"
#include "tests/driver/ui/HiiStringsFixture.h"

namespace {

using qx::host::readLe32;
using qx::test::takeString;

constexpr EFI_GUID kCombined = {0x0C0FFEE0, 0x1234, 0x5678, {0x9A, 0xBC, 0xDE, 0xF0, 0x11, 0x22, 0x33, 0x44}};

class StringPackageRegistrationTest : public qx::test::HiiStringsFixture {
 protected:
  // Exports in two calls: the first passes size 0 and is expected to fail, but sets the size; the
  // second fills a buffer of exactly that size.
  std::vector<uint8_t> exported(EFI_HII_HANDLE handle) {
    EFI_HII_DATABASE_PROTOCOL* database = gFirmwareContext.HiiDatabase;
    UINTN size = 0;
    EXPECT_EQ(database->ExportPackageLists(database, handle, &size, nullptr), EFI_BUFFER_TOO_SMALL);
    std::vector<uint8_t> bytes(size);
    EXPECT_EQ(database->ExportPackageLists(database, handle, &size,
                                           reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER*>(bytes.data())),
              EFI_SUCCESS);
    return bytes;
  }
};

TEST_F(StringPackageRegistrationTest, TwoArraysBecomeOneListInArgumentOrder) {
  size_t before = poolBuffersInUse();
  EFI_HII_HANDLE handle = RegisterStringPackages(&kCombined, nullptr, StartupDelayStrings, TpmWarningStrings, nullptr);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(poolBuffersInUse(), before) << "the list buffer is freed after registration";

  // Subtracting 4 leaves the bytes of the packages alone. The 24 added below are the 20-byte list
  // header, GUID and length, plus the 4-byte END package.
  uint32_t first = readLe32(StartupDelayStrings) - 4;
  uint32_t second = readLe32(TpmWarningStrings) - 4;
  std::vector<uint8_t> list = exported(handle);
  ASSERT_EQ(list.size(), 24u + first + second);
  EXPECT_EQ(readLe32(&list[16]), 24u + first + second);
  EXPECT_EQ(std::memcmp(list.data(), &kCombined, 16), 0);
  EXPECT_EQ(std::memcmp(&list[20], StartupDelayStrings + 4, first), 0);
  EXPECT_EQ(std::memcmp(&list[20 + first], TpmWarningStrings + 4, second), 0);
  // The top byte 0xDF is the END type, and the low 24 bits are the package length of 4.
  EXPECT_EQ(readLe32(&list[20 + first + second]), 0xDF000004u) << "the END package follows the last package";

  // Each id comes from the first package of the language that holds it.
  EXPECT_EQ(takeString(GetLocalisedString(handle, 2, nullptr)), u"Executing Startup Delay");
  // The first array ends at id 2, so id 4 can only come from the second one, although both hold an
  // English package.
  EXPECT_EQ(takeString(GetLocalisedString(handle, 4, nullptr)), u"OK");
}

TEST_F(StringPackageRegistrationTest, TheDeviceHandleGoesToTheDatabase) {
  EFI_HANDLE device = reinterpret_cast<EFI_HANDLE>(0x1000);
  EFI_HII_HANDLE handle = RegisterStringPackages(&TpmPpStringsGuid, device, TpmPpStrings, nullptr);
  ASSERT_NE(handle, nullptr);
  EFI_HANDLE owner = nullptr;
  EFI_HII_DATABASE_PROTOCOL* database = gFirmwareContext.HiiDatabase;
  EXPECT_EQ(database->GetPackageListHandle(database, handle, &owner), EFI_SUCCESS);
  EXPECT_EQ(owner, device);
}

TEST_F(StringPackageRegistrationTest, NothingToRegisterOrNoWayToRegisterYieldsNull) {
  // A length of 4 covers only the length field, so there are no packages. A length of 2 is smaller
  // than the field itself.
  const uint8_t empty[] = {4, 0, 0, 0};
  const uint8_t truncated[] = {2, 0, 0, 0};
  // An array whose only package is a string package without END block.
  const uint8_t broken[] = {12, 0, 0, 0, 8, 0, 0, 0x04, 0, 0, 0, 0};
  size_t before = poolBuffersInUse();
  EXPECT_EQ(RegisterStringPackages(&kCombined, nullptr, nullptr), nullptr);
  EXPECT_EQ(RegisterStringPackages(&kCombined, nullptr, empty, nullptr), nullptr);
  EXPECT_EQ(RegisterStringPackages(&kCombined, nullptr, empty, empty, nullptr), nullptr);
  // One bad array spoils the whole call; the valid array before it is not registered alone.
  EXPECT_EQ(RegisterStringPackages(&kCombined, nullptr, TpmPpStrings, truncated, nullptr), nullptr);
  EXPECT_EQ(RegisterStringPackages(&kCombined, nullptr, broken, nullptr), nullptr);
  EXPECT_EQ(RegisterStringPackages(nullptr, nullptr, TpmPpStrings, nullptr), nullptr);
  // The list buffer is the first allocation of the next call, so this makes that one fail.
  failNthAllocation(1);
  EXPECT_EQ(RegisterStringPackages(&kCombined, nullptr, TpmPpStrings, nullptr), nullptr);
  gFirmwareContext.HiiDatabase = nullptr;
  EXPECT_EQ(RegisterStringPackages(&kCombined, nullptr, TpmPpStrings, nullptr), nullptr);
  EXPECT_EQ(poolBuffersInUse(), before);
}

}  // namespace
