/*
 * Checks the two directions of lookup in the HII database: from a GUID to the handles of its
 * package lists, and from a handle to its GUID. The GUID is read from an export of the list, so a
 * search by GUID exports the registered lists one after another. Results are null-terminated pool
 * arrays that the caller frees, or null when nothing matches.
 */
#include "driver/ui/HiiPackageLists.h"

#include <gtest/gtest.h>

#include <vector>

#include "driver/lib/PoolMemory.h"
#include "driver/ui/StringPackageRegistration.h"
#include "driver/ui/StringPackages.h"
#include "tests/driver/ui/HiiStringsFixture.h"

namespace {

using HiiPackageListsTest = qx::test::HiiStringsFixture;

// Copies the handles up to the null terminator and frees the array, so expectations can compare
// plain vectors.
std::vector<EFI_HII_HANDLE> take(EFI_HII_HANDLE* handles) {
  std::vector<EFI_HII_HANDLE> result;
  for (EFI_HII_HANDLE* at = handles; at != nullptr && *at != nullptr; ++at) result.push_back(*at);
  FreePool(handles);
  return result;
}

TEST_F(HiiPackageListsTest, HandlesAreFoundByGuidInDatabaseOrder) {
  EXPECT_EQ(FindHiiHandlesByListGuid(nullptr), nullptr) << "nothing registered";
  EFI_HII_HANDLE warning = RegisterStringPackages(&TpmWarningStringsGuid, nullptr, TpmWarningStrings, nullptr);
  EFI_HII_HANDLE prompt = RegisterStringPackages(&HotKeyPromptStringsGuid, nullptr, HotKeyPromptStrings, nullptr);
  // The same GUID again, with another list in between, shows both the filtering and the order.
  EFI_HII_HANDLE again = RegisterStringPackages(&TpmWarningStringsGuid, nullptr, TpmWarningStrings, nullptr);
  ASSERT_TRUE(warning && prompt && again);

  size_t before = poolBuffersInUse();
  EXPECT_EQ(take(FindHiiHandlesByListGuid(&TpmWarningStringsGuid)), (std::vector<EFI_HII_HANDLE>{warning, again}));
  EXPECT_EQ(take(FindHiiHandlesByListGuid(&HotKeyPromptStringsGuid)), (std::vector<EFI_HII_HANDLE>{prompt}));
  EXPECT_EQ(take(FindHiiHandlesByListGuid(nullptr)), (std::vector<EFI_HII_HANDLE>{warning, prompt, again}));
  EXPECT_EQ(FindHiiHandlesByListGuid(&TpmPpStringsGuid), nullptr);
  failNthAllocation(1);
  EXPECT_EQ(FindHiiHandlesByListGuid(&HotKeyPromptStringsGuid), nullptr);
  // Allocations: the handle array, then one export per registered list.
  failNthAllocation(3);
  // Allocation 1 is the array, 2 exports the warning list and 3 the prompt list, the one that
  // would match.
  EXPECT_EQ(FindHiiHandlesByListGuid(&HotKeyPromptStringsGuid), nullptr) << "the GUID of the only match cannot be read";
  EXPECT_EQ(poolBuffersInUse(), before);
}

TEST_F(HiiPackageListsTest, TheGuidOfAListComesFromItsExport) {
  EFI_HII_HANDLE handle = RegisterStringPackages(&StartupDelayStringsGuid, nullptr, StartupDelayStrings, nullptr);
  ASSERT_NE(handle, nullptr);
  EFI_GUID guid{};
  ASSERT_EQ(GetPackageListGuid(handle, &guid), EFI_SUCCESS);
  EXPECT_TRUE(guid == StartupDelayStringsGuid);

  // Recognisable contents show that a failed call leaves the output alone.
  EFI_GUID untouched = {1, 2, 3, {4}};
  EFI_GUID copy = untouched;
  EXPECT_EQ(GetPackageListGuid(reinterpret_cast<EFI_HII_HANDLE>(0x77), &copy), EFI_NOT_FOUND);
  EXPECT_TRUE(copy == untouched);
  EXPECT_EQ(GetPackageListGuid(handle, nullptr), EFI_INVALID_PARAMETER);
  failNthAllocation(1);
  EXPECT_EQ(GetPackageListGuid(handle, &copy), EFI_OUT_OF_RESOURCES);
  EXPECT_TRUE(copy == untouched);
}

}  // namespace
