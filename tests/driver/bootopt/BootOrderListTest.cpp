/*
 * Exercises lookup and removal on the raw byte layout of a boot order list: a count, then parallel
 * arrays of option numbers, positions and enabled flags, then the list's own flag. Each test fills
 * a buffer, calls BootOrderListSlotOf or BootOrderListRemoveOption, and checks single bytes or
 * compares the buffer with a snapshot. Removal has to close the gap in the parallel arrays and
 * renumber the positions.
 */
#include "driver/bootopt/BootOrderList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Index i in the three vectors describes one slot, so they must have equal lengths; fill() loops
// over numbers and indexes the other two unchecked.
struct ListContents {
  std::vector<uint16_t> numbers;
  std::vector<uint8_t> positions;
  std::vector<uint8_t> entryEnabled;
};

// Taking the array by reference keeps sizeof(list) the full list size; a pointer parameter would
// clear only a few bytes.
void fill(uint8_t (&list)[BootOrderListSize], const ListContents& contents) {
  std::memset(list, 0, sizeof(list));
  list[BootOrderListCountOffset] = static_cast<uint8_t>(contents.numbers.size());
  for (size_t i = 0; i < contents.numbers.size(); i++) {
    // Numbers are stored low byte first: 0x118 becomes 0x18, 0x01.
    list[BootOrderListNumbersOffset + 2 * i] = static_cast<uint8_t>(contents.numbers[i]);
    list[BootOrderListNumbersOffset + 2 * i + 1] = static_cast<uint8_t>(contents.numbers[i] >> 8);
    list[BootOrderListPositionsOffset + i] = contents.positions[i];
    list[BootOrderListEntryEnabledOffset + i] = contents.entryEnabled[i];
  }
  list[BootOrderListEnabledOffset] = 1;
  list[BootOrderListEnabledOffset + 1] = 0x5C;
}

TEST(BootOrderListTest, RemovingAnOptionRenumbersThePositions) {
  uint8_t list[BootOrderListSize];
  // Option 5 holds position 1. Taking it out lowers the larger positions 3 and 2 to 2 and 1, moves
  // option 7 into slot 1 and clears the position in slot 2.
  fill(list, {{2, 5, 7}, {3, 1, 2}, {1, 0, 1}});
  EXPECT_EQ(BootOrderListSlotOf(list, 5), 1);
  ASSERT_TRUE(BootOrderListRemoveOption(list, 5));

  EXPECT_EQ(list[BootOrderListCountOffset], 2);
  EXPECT_EQ(list[BootOrderListNumbersOffset + 0], 2);
  EXPECT_EQ(list[BootOrderListNumbersOffset + 2], 7);
  EXPECT_EQ(list[BootOrderListPositionsOffset + 0], 2);
  EXPECT_EQ(list[BootOrderListPositionsOffset + 1], 1);
  EXPECT_EQ(list[BootOrderListPositionsOffset + 2], 0);
  EXPECT_EQ(list[BootOrderListEntryEnabledOffset + 0], 1);
  EXPECT_EQ(list[BootOrderListEntryEnabledOffset + 1], 1);
  EXPECT_EQ(list[BootOrderListEnabledOffset], 1);
  EXPECT_EQ(list[BootOrderListEnabledOffset + 1], 0x5C) << "the byte after ListEnabled is kept";
  EXPECT_EQ(BootOrderListSlotOf(list, 5), -1);
}

TEST(BootOrderListTest, UnlistedNumbersAndImpossibleCountsChangeNothing) {
  uint8_t list[BootOrderListSize];
  fill(list, {{2, 5}, {1, 2}, {1, 1}});
  uint8_t before[BootOrderListSize];
  std::memcpy(before, list, sizeof(list));
  EXPECT_FALSE(BootOrderListRemoveOption(list, 9));
  EXPECT_EQ(std::memcmp(list, before, sizeof(list)), 0);

  // Slots past Count are not listed, even when they hold the number.
  list[BootOrderListNumbersOffset + 4] = 9;
  EXPECT_EQ(BootOrderListSlotOf(list, 9), -1);

  // One more than the 25 slots. Such a count makes the list unusable, so even option 2 in slot 0
  // is not found.
  list[BootOrderListCountOffset] = 26;
  // The snapshot is taken again because the test itself has just changed the buffer.
  std::memcpy(before, list, sizeof(list));
  EXPECT_EQ(BootOrderListSlotOf(list, 2), -1);
  EXPECT_FALSE(BootOrderListRemoveOption(list, 2));
  EXPECT_EQ(std::memcmp(list, before, sizeof(list)), 0);
}

TEST(BootOrderListTest, LastOfAFullListCanBeRemoved) {
  ListContents full;
  for (uint16_t i = 0; i < BootOrderListSlots; i++) {
    full.numbers.push_back(static_cast<uint16_t>(0x100 + i));
    full.positions.push_back(static_cast<uint8_t>(BootOrderListSlots - i));
    full.entryEnabled.push_back(1);
  }
  uint8_t list[BootOrderListSize];
  fill(list, full);
  // Number 0x118 sits in the last slot, 24, with position 25 - 24 = 1. Each remaining position
  // therefore drops by one: slot 0 from 25 to 24, slot 23 from 2 to 1.
  ASSERT_TRUE(BootOrderListRemoveOption(list, 0x100 + 24));
  EXPECT_EQ(list[BootOrderListCountOffset], 24);
  // Position 25 was in the first place; the other 24 keep their values.
  EXPECT_EQ(list[BootOrderListPositionsOffset + 0], 24);
  EXPECT_EQ(list[BootOrderListPositionsOffset + 23], 1);
  EXPECT_EQ(list[BootOrderListPositionsOffset + 24], 0);
}

}  // namespace
