/*
 * Exercises AppendHotKey on lists that start as null pointers: missing arguments, growth up to the
 * limit and a failed allocation. The caller keeps pointer, size and count between calls and frees
 * the list at the end.
 */
#include "driver/platform/BootHotKeys.h"

#include <gtest/gtest.h>

#include "driver/lib/PoolMemory.h"
#include "tests/support/DriverFixture.h"

namespace {

using namespace qx::test;

using BootHotKeysTest = DriverFixture;

// The list grows one entry at a time up to its 1024 entries; a failed
// allocation or a full list leaves it as it was.
TEST_F(BootHotKeysTest, AppendHotKeyStopsAtTheLimitAndKeepsTheListOnFailure) {
  HOT_KEY_ENTRY* List = NULL;
  UINTN Size = 0;
  UINTN Count = 0;
  EXPECT_EQ(AppendHotKey(0x15, 0, &List, NULL, &Count), EFI_INVALID_PARAMETER);
  EXPECT_EQ(AppendHotKey(0x15, 0, &List, &Size, NULL), EFI_INVALID_PARAMETER);
  for (UINTN Index = 0; Index < MaxHotKeyCount; ++Index) {
    // Scan codes start at 1, so the entry at index MaxHotKeyCount - 1 carries the scan code
    // MaxHotKeyCount, which is checked below.
    ASSERT_EQ(AppendHotKey(static_cast<UINT16>(Index + 1), 0, &List, &Size, &Count), EFI_SUCCESS) << Index;
  }
  EXPECT_EQ(Count, MaxHotKeyCount);
  EXPECT_EQ(AppendHotKey(0x16, 0, &List, &Size, &Count), EFI_INVALID_PARAMETER);
  EXPECT_EQ(List[MaxHotKeyCount - 1].KeyData.Key.ScanCode, MaxHotKeyCount);
  EXPECT_EQ(List[0].NotifyFunction, HotKeyNotify);

  // A full list is refused with EFI_INVALID_PARAMETER, so the allocation failure needs a second
  // list that still has room.
  HOT_KEY_ENTRY* Small = NULL;
  UINTN SmallSize = 0;
  UINTN SmallCount = 0;
  ASSERT_EQ(AppendHotKey(0x15, 0, &Small, &SmallSize, &SmallCount), EFI_SUCCESS);
  failNthAllocation(1);
  EXPECT_EQ(AppendHotKey(0x16, 0, &Small, &SmallSize, &SmallCount), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(SmallCount, 1u);
  EXPECT_EQ(Small[0].KeyData.Key.ScanCode, 0x15);
  FreePool(List);
  FreePool(Small);
}

}  // namespace
