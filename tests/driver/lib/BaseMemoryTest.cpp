/*
 * Checks the copy, compare, GUID and unaligned access helpers against bytes worked out by hand.
 * Each test builds its own small buffers and needs no fixture.
 */
#include "driver/lib/BaseMemory.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

TEST(BaseMemoryTest, CopyMemHandlesOverlapInBothDirections) {
  std::array<uint8_t, 8> forward{1, 2, 3, 4, 5, 6, 7, 8};
  // The target starts two bytes into the source. A plain ascending loop would read bytes it had
  // already overwritten and leave 1 2 1 2 1 2 1 8.
  CopyMem(forward.data() + 2, forward.data(), 5);
  EXPECT_EQ(forward, (std::array<uint8_t, 8>{1, 2, 1, 2, 3, 4, 5, 8}));

  std::array<uint8_t, 8> backward{1, 2, 3, 4, 5, 6, 7, 8};
  // The mirror case: here a descending loop would spoil the source and begin the result with 7 6 7
  // 6 7.
  CopyMem(backward.data(), backward.data() + 2, 5);
  EXPECT_EQ(backward, (std::array<uint8_t, 8>{3, 4, 5, 6, 7, 6, 7, 8}));
}

TEST(BaseMemoryTest, CompareMemGivesTheSignOfTheFirstDifference) {
  const uint8_t a[] = {1, 2, 0x80};
  const uint8_t b[] = {1, 2, 0x7F};
  // Bytes count as unsigned: 0x80 is above 0x7F, while as signed values it would be -128 and the
  // sign would flip.
  EXPECT_GT(CompareMem(a, b, 3), 0);
  EXPECT_LT(CompareMem(b, a, 3), 0);
  EXPECT_EQ(CompareMem(a, b, 2), 0);
  EXPECT_EQ(CompareMem(a, b, 0), 0);

  // Buffers compared a word at a time: the first differing byte decides,
  // wherever it lies, and bytes past Length never count.
  for (size_t length = 1; length <= 19; ++length) {
    for (size_t at = 0; at < length; ++at) {
      std::array<uint8_t, 20> left{};
      std::array<uint8_t, 20> right{};
      left.fill(0x5A);
      right.fill(0x5A);
      left[at] = 0x10;
      right[at] = 0xF0;
      if (at + 1 < length) left[at + 1] = 0xFF;  // a later difference of the other sign
      // The exact byte difference is expected, here 16 - 240 = -224, and not merely its sign.
      EXPECT_EQ(CompareMem(left.data(), right.data(), length), 0x10 - 0xF0) << length << " " << at;
      EXPECT_EQ(CompareMem(right.data(), left.data(), length), 0xF0 - 0x10) << length << " " << at;
      // A length of at ends just before the first difference, so the buffers count as equal.
      EXPECT_EQ(CompareMem(left.data(), right.data(), at), 0) << length << " " << at;
    }
  }
}

TEST(BaseMemoryTest, GuidsCompareByAllSixteenBytes) {
  EFI_GUID a = {0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};
  EFI_GUID b{};
  CopyGuid(&b, &a);
  EXPECT_TRUE(CompareGuid(&a, &b));
  // Changes the sixteenth byte, which a comparison that stops early would miss.
  b.Data4[7] = 9;
  EXPECT_FALSE(CompareGuid(&a, &b));
}

TEST(BaseMemoryTest, EndianAccessorsWorkAtOddAddresses) {
  uint8_t buffer[11] = {};
  WriteUnaligned64(buffer + 1, 0x0807060504030201ull);
  EXPECT_EQ(buffer[1], 0x01);
  EXPECT_EQ(buffer[8], 0x08);
  EXPECT_EQ(ReadUnaligned16(buffer + 1), 0x0201);
  // The bytes from buffer + 3 on are 03 04 05 06, and the lowest address holds the lowest byte.
  EXPECT_EQ(ReadUnaligned32(buffer + 3), 0x06050403u);
  EXPECT_EQ(ReadUnaligned64(buffer + 1), 0x0807060504030201ull);

  WriteBigEndian32(buffer + 1, 0x0A0B0C0D);
  EXPECT_EQ(buffer[1], 0x0A);
  EXPECT_EQ(ReadBigEndian32(buffer + 1), 0x0A0B0C0Du);
  EXPECT_EQ(ReadBigEndian16(buffer + 1), 0x0A0B);
  WriteBigEndian16(buffer + 9, 0x1234);
  EXPECT_EQ(buffer[9], 0x12);
  WriteUnaligned16(buffer + 9, 0x1234);
  EXPECT_EQ(buffer[9], 0x34);
  WriteUnaligned32(buffer + 1, 0xAABBCCDD);
  EXPECT_EQ(buffer[4], 0xAA);
}

}  // namespace
