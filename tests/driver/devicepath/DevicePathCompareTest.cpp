/*
 * Checks equality of raw buffers and of whole device paths. The buffer comparison runs from a
 * table of named cases, while the path comparison builds its byte images in place. The two treat
 * null differently: a pair of null buffers is equal, a pair of null paths is not.
 */
#include "driver/devicepath/DevicePathCompare.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/DevicePathBytes.h"

namespace {

using namespace qx::test;

const uint8_t kAbc[] = {'a', 'b', 'c'};
const uint8_t kAbd[] = {'a', 'b', 'd'};

struct BufferCase {
  const char* name;
  const void* a;
  UINTN sizeA;
  const void* b;
  UINTN sizeB;
  bool same;
};

class IsSameBufferTest : public ::testing::TestWithParam<BufferCase> {};

TEST_P(IsSameBufferTest, ComparesSizesThenBytes) {
  const BufferCase& c = GetParam();
  EXPECT_EQ(IsSameBuffer(c.a, c.sizeA, c.b, c.sizeB), c.same ? TRUE : FALSE);
}

// The null cases pin the order of the checks: two nulls are equal although 5 and 7 differ, and a
// single null is unequal although both sizes are 0. EqualBytes passes because kAbc and kAbd share
// their first two bytes.
INSTANTIATE_TEST_SUITE_P(Cases, IsSameBufferTest,
                         ::testing::Values(BufferCase{"BothNull", nullptr, 5, nullptr, 7, true},
                                           BufferCase{"OneNull", kAbc, 0, nullptr, 0, false},
                                           BufferCase{"SizesDiffer", kAbc, 3, kAbc, 2, false},
                                           BufferCase{"SizeZero", kAbc, 0, kAbd, 0, true},
                                           BufferCase{"SameBuffer", kAbc, 3, kAbc, 3, true},
                                           BufferCase{"EqualBytes", kAbc, 2, kAbd, 2, true},
                                           BufferCase{"DifferentBytes", kAbc, 3, kAbd, 3, false}),
                         [](const ::testing::TestParamInfo<BufferCase>& info) { return std::string(info.param.name); });

TEST(IsSameDevicePathTest, ComparesWholePaths) {
  Bytes a = join({pciNode(0, 1), usbNode(2), endOfPath()});
  Bytes sameAsA = a;
  Bytes prefixOfA = join({pciNode(0, 1), endOfPath()});
  Bytes otherPort = join({pciNode(0, 1), usbNode(3), endOfPath()});
  EXPECT_TRUE(IsSameDevicePath(asPath(a), asPath(sameAsA)));
  EXPECT_FALSE(IsSameDevicePath(asPath(a), asPath(prefixOfA)));
  EXPECT_FALSE(IsSameDevicePath(asPath(a), asPath(otherPort)));
  EXPECT_FALSE(IsSameDevicePath(asPath(a), nullptr));
  EXPECT_FALSE(IsSameDevicePath(nullptr, nullptr));
}

// One path has a node length of 2, below the 4-byte header, and the other a file name without a
// terminator. Being invalid outweighs their different bytes.
TEST(IsSameDevicePathTest, TwoInvalidPathsCountAsEqual) {
  Bytes shortNode = join({rawNode(1, 1, 2, {0, 0}), endOfPath()});
  Bytes unterminatedName = join({node(4, 4, {'a', 0}), endOfPath()});
  EXPECT_TRUE(IsSameDevicePath(asPath(shortNode), asPath(unterminatedName)));
}

}  // namespace
