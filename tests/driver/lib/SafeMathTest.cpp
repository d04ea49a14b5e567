/*
 * Runs the checked add, subtract and multiply functions through one parameterized test, with rows
 * on both sides of each limit. A result that fits comes back with TRUE, and one that does not
 * gives FALSE and 0.
 */
#include "driver/lib/SafeMath.h"

#include <gtest/gtest.h>

namespace {

struct SafeMathCase {
  // Also becomes the suffix of the test's name, so it must be unique and made of letters and
  // digits.
  const char* name;
  BOOLEAN (*operation)(UINTN, UINTN, UINTN*);
  UINTN a;
  UINTN b;
  BOOLEAN ok;
  UINTN result;
};

class SafeMathTest : public ::testing::TestWithParam<SafeMathCase> {};

TEST_P(SafeMathTest, GivesTheResultOrFalseWithZero) {
  const SafeMathCase& c = GetParam();
  // Preset to a value no row expects, so that a 0 after a failure must have been written by the
  // operation.
  UINTN result = 12345;
  EXPECT_EQ(c.operation(c.a, c.b, &result), c.ok);
  EXPECT_EQ(result, c.result);
}

// The multiplication rows sit at the edge: 2^32 * (2^32 - 1) = 2^64 - 2^32 still fits, and 2^32 *
// 2^32 = 2^64 is just too large.
INSTANTIATE_TEST_SUITE_P(
    Cases, SafeMathTest,
    ::testing::Values(SafeMathCase{"AddFits", SafeAddUintn, MAX_UINTN - 1, 1, TRUE, MAX_UINTN},
                      SafeMathCase{"AddOverflows", SafeAddUintn, MAX_UINTN, 1, FALSE, 0},
                      SafeMathCase{"SubFits", SafeSubUintn, 5, 5, TRUE, 0},
                      SafeMathCase{"SubUnderflows", SafeSubUintn, 4, 5, FALSE, 0},
                      SafeMathCase{"MultFits", SafeMultUintn, 0x100000000ull, 0xFFFFFFFFull, TRUE,
                                   0xFFFFFFFF00000000ull},
                      SafeMathCase{"MultOverflows", SafeMultUintn, 0x100000000ull, 0x100000000ull, FALSE, 0},
                      SafeMathCase{"MultByZero", SafeMultUintn, MAX_UINTN, 0, TRUE, 0}),
    [](const ::testing::TestParamInfo<SafeMathCase>& info) { return std::string(info.param.name); });

}  // namespace
