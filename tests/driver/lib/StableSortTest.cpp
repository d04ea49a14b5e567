/*
 * Checks that StableSortByKey orders the keys, moves each value along with its key and keeps equal
 * keys in their first order. The values start as 0, 1, 2 and so on, so after the sort they spell
 * out the permutation. The expected one comes from std::stable_sort on the same indices.
 */
#include "driver/lib/StableSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "tests/support/DriverFixture.h"

namespace qx::test {
namespace {

using StableSortTest = DriverFixture;

TEST_F(StableSortTest, SortsByKeyAndKeepsTiesInTheirOrder) {
  struct Case {
    std::vector<UINTN> keys;
  };
  // Covers no pairs, one pair, all ties and mixed input. For 5 1 5 0 1 5 0 the values must end as
  // 3 6 1 4 0 2 5.
  const std::vector<Case> cases = {
      {{}}, {{7}}, {{2, 1}}, {{3, 3, 3, 3}}, {{5, 1, 5, 0, 1, 5, 0}}, {{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 9, 8, 7}},
  };
  for (const Case& c : cases) {
    // The sort works in place, so c.keys stays untouched as the reference for the expected order.
    std::vector<UINTN> keys = c.keys;
    std::vector<UINT16> values(keys.size());
    std::iota(values.begin(), values.end(), UINT16{0});  // each value is its pair's first place

    ASSERT_EQ(StableSortByKey(keys.data(), values.data(), keys.size()), EFI_SUCCESS);

    std::vector<UINT16> expected(c.keys.size());
    std::iota(expected.begin(), expected.end(), UINT16{0});
    std::stable_sort(expected.begin(), expected.end(), [&](UINT16 a, UINT16 b) { return c.keys[a] < c.keys[b]; });
    EXPECT_EQ(values, expected);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  }
}

TEST_F(StableSortTest, LargeInputMatchesAStableSort) {
  std::vector<UINTN> keys(5000);
  // Gives 31 different keys over 5000 pairs, each about 161 times, so a sort that disturbs ties
  // would hardly go unnoticed.
  for (size_t index = 0; index < keys.size(); ++index) keys[index] = (index * 7919) % 31;
  const std::vector<UINTN> original = keys;
  std::vector<UINT16> values(keys.size());
  std::iota(values.begin(), values.end(), UINT16{0});

  ASSERT_EQ(StableSortByKey(keys.data(), values.data(), keys.size()), EFI_SUCCESS);

  std::vector<UINT16> expected(values.size());
  std::iota(expected.begin(), expected.end(), UINT16{0});
  std::stable_sort(expected.begin(), expected.end(), [&](UINT16 a, UINT16 b) { return original[a] < original[b]; });
  EXPECT_EQ(values, expected);
}

TEST_F(StableSortTest, WithoutScratchMemoryNothingMoves) {
  std::vector<UINTN> keys = {3, 2, 1};
  std::vector<UINT16> values = {0, 1, 2};
  // The scratch buffer has to be obtained before the first pair moves; otherwise a failure would
  // leave the arrays half sorted.
  failNthAllocation(1);
  EXPECT_EQ(StableSortByKey(keys.data(), values.data(), keys.size()), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(keys, (std::vector<UINTN>{3, 2, 1}));
  EXPECT_EQ(values, (std::vector<UINT16>{0, 1, 2}));
  EXPECT_EQ(StableSortByKey(nullptr, values.data(), 2), EFI_INVALID_PARAMETER);
}

}  // namespace
}  // namespace qx::test
