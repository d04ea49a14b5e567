/*
 * Checks the pool helpers for content, resizing and failure. The fixture makes a chosen allocation
 * fail and counts the buffers in use, so a lost buffer would show as a changed count.
 */
#include "driver/lib/PoolMemory.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/DriverFixture.h"

namespace {

using PoolMemoryTest = qx::test::DriverFixture;

TEST_F(PoolMemoryTest, ZeroAndCopyPoolsHoldWhatTheySay) {
  auto* zero = static_cast<uint8_t*>(AllocateZeroPool(64));
  ASSERT_NE(zero, nullptr);
  for (int i = 0; i < 64; i++) EXPECT_EQ(zero[i], 0) << i;

  const char source[] = "load option";
  // sizeof takes in the NUL, 12 bytes in all, so the copy can be compared as a string.
  auto* copy = static_cast<char*>(AllocateCopyPool(sizeof(source), source));
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, source);
  EXPECT_EQ(AllocateCopyPool(4, nullptr), nullptr);

  FreePool(zero);
  FreePool(copy);
  FreePool(nullptr);
}

TEST_F(PoolMemoryTest, ReallocateKeepsTheContentAndClearsTheGrowth) {
  auto* buffer = static_cast<uint8_t*>(AllocatePool(4));
  ASSERT_NE(buffer, nullptr);
  std::memcpy(buffer, "\x01\x02\x03\x04", 4);
  // The old size comes first, then the new one. A successful call takes over the old buffer, which
  // is why only the last pointer is freed below.
  auto* grown = static_cast<uint8_t*>(ReallocatePool(4, 8, buffer));
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(std::memcmp(grown, "\x01\x02\x03\x04\x00\x00\x00\x00", 8), 0);
  auto* shrunk = static_cast<uint8_t*>(ReallocatePool(8, 2, grown));
  ASSERT_NE(shrunk, nullptr);
  EXPECT_EQ(shrunk[1], 0x02);
  FreePool(shrunk);
}

TEST_F(PoolMemoryTest, FailedAllocationsReturnNullAndKeepTheOldBuffer) {
  size_t before = poolBuffersInUse();
  auto* buffer = static_cast<uint8_t*>(AllocateZeroPool(4));
  ASSERT_NE(buffer, nullptr);
  // Armed after the first buffer exists, so the failure hits the reallocation.
  failNthAllocation(1);
  EXPECT_EQ(ReallocatePool(4, 8, buffer), nullptr);
  buffer[3] = 7;  // still ours
  FreePool(buffer);
  failNthAllocation(1);
  EXPECT_EQ(AllocateZeroPool(4), nullptr);
  failNthAllocation(1);
  EXPECT_EQ(AllocateCopyPool(1, "x"), nullptr);
  EXPECT_EQ(poolBuffersInUse(), before);
}

}  // namespace
