/*
 * Splits multi-instance device paths into separate copies and joins paths as instances, checking
 * the exact bytes, the cursor movement and the failure results. The walk hands a cursor from call
 * to call until it becomes null, and each returned copy is a pool buffer that the caller frees.
 * The fixture compares the pool count around each test, so a forgotten FreePool fails the test as
 * well.
 */
#include "driver/devicepath/DevicePathInstance.h"

#include <gtest/gtest.h>

#include "driver/devicepath/DevicePath.h"
#include "driver/lib/PoolMemory.h"
#include "tests/support/DevicePathBytes.h"
#include "tests/support/DriverFixture.h"

namespace {

using namespace qx::test;

class DevicePathInstanceTest : public DriverFixture {
 protected:
  void SetUp() override { baseline_ = poolBuffersInUse(); }
  void TearDown() override { EXPECT_EQ(poolBuffersInUse(), baseline_) << "a buffer leaked"; }
  size_t baseline_ = 0;

  const Bytes instanceA_ = join({pciNode(0, 1), usbNode(2)});
  const Bytes instanceB_ = join({pciNode(0, 2)});
};

TEST_F(DevicePathInstanceTest, WalksEachInstanceAndEndsWithNull) {
  Bytes console = join({instanceA_, endOfInstance(), instanceB_, endOfPath()});
  const Bytes original = console;
  EFI_DEVICE_PATH_PROTOCOL* cursor = asPath(console);
  UINTN size = 0;

  EFI_DEVICE_PATH_PROTOCOL* first = GetNextDevicePathInstance(&cursor, &size);
  ASSERT_NE(first, nullptr);
  // The size covers the copy's own end node: 12 bytes of nodes plus 4 make 16. The cursor moves by
  // the same 16 bytes, since the end-of-instance node it skips is also 4 bytes long.
  EXPECT_EQ(size, instanceA_.size() + 4);
  EXPECT_EQ(bytesOf(first, size), join({instanceA_, endOfPath()}));
  EXPECT_EQ(cursor, pathAt(console, instanceA_.size() + 4));
  FreePool(first);

  EFI_DEVICE_PATH_PROTOCOL* second = GetNextDevicePathInstance(&cursor, &size);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(size, instanceB_.size() + 4);
  EXPECT_EQ(bytesOf(second, size), join({instanceB_, endOfPath()}));
  EXPECT_EQ(cursor, nullptr);
  FreePool(second);

  // With the cursor already null, the size is still written, so the stale 99 must become 0.
  size = 99;
  EXPECT_EQ(GetNextDevicePathInstance(&cursor, &size), nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(console, original) << "the source path was changed";
}

TEST_F(DevicePathInstanceTest, InvalidPathIsLeftWhereItIs) {
  Bytes broken = join({rawNode(1, 1, 3, {0}), endOfPath()});
  EFI_DEVICE_PATH_PROTOCOL* cursor = asPath(broken);
  // An invalid path leaves both cursor and size untouched, whereas a null cursor argument sets the
  // size to 0.
  UINTN size = 77;
  EXPECT_EQ(GetNextDevicePathInstance(&cursor, &size), nullptr);
  EXPECT_EQ(cursor, asPath(broken));
  EXPECT_EQ(size, 77u);
  EXPECT_EQ(GetNextDevicePathInstance(nullptr, &size), nullptr);
  EXPECT_EQ(size, 0u);
}

TEST_F(DevicePathInstanceTest, ExhaustedPoolStillAdvancesSoLoopsEnd) {
  Bytes console = join({instanceA_, endOfInstance(), instanceB_, endOfPath()});
  EFI_DEVICE_PATH_PROTOCOL* cursor = asPath(console);
  UINTN size = 0;
  failNthAllocation(1);
  // A null result doesn't by itself mean the walk is over: here the copy failed, yet size and
  // cursor are set as on success.
  EXPECT_EQ(GetNextDevicePathInstance(&cursor, &size), nullptr);
  EXPECT_EQ(size, instanceA_.size() + 4);
  EXPECT_EQ(cursor, pathAt(console, instanceA_.size() + 4));
}

TEST_F(DevicePathInstanceTest, AppendInstanceTurnsTheEndIntoAnInstanceEnd) {
  Bytes first = join({instanceA_, endOfPath()});
  Bytes second = join({instanceB_, endOfPath()});
  EFI_DEVICE_PATH_PROTOCOL* joined = AppendDevicePathInstance(asPath(first), asPath(second));
  ASSERT_NE(joined, nullptr);
  Bytes expected = join({instanceA_, endOfInstance(), instanceB_, endOfPath()});
  EXPECT_EQ(GetDevicePathSize(joined), expected.size());
  EXPECT_EQ(bytesOf(joined, expected.size()), expected);
  FreePool(joined);

  EFI_DEVICE_PATH_PROTOCOL* only = AppendDevicePathInstance(nullptr, asPath(second));
  ASSERT_NE(only, nullptr);
  EXPECT_EQ(bytesOf(only, second.size()), second);
  FreePool(only);
}

TEST_F(DevicePathInstanceTest, AppendInstanceRefusesMissingOrInvalidPaths) {
  Bytes good = join({instanceA_, endOfPath()});
  Bytes bad = join({node(4, 4, {'x', 0}), endOfPath()});
  // A missing second path is refused even when the first is valid; only the first may be null.
  EXPECT_EQ(AppendDevicePathInstance(asPath(good), nullptr), nullptr);
  EXPECT_EQ(AppendDevicePathInstance(nullptr, nullptr), nullptr);
  EXPECT_EQ(AppendDevicePathInstance(nullptr, asPath(bad)), nullptr);
  EXPECT_EQ(AppendDevicePathInstance(asPath(bad), asPath(good)), nullptr);
  EXPECT_EQ(AppendDevicePathInstance(asPath(good), asPath(bad)), nullptr);
  // Both paths are valid here, so the failed allocation is the only cause of the null result.
  failNthAllocation(1);
  EXPECT_EQ(AppendDevicePathInstance(asPath(good), asPath(good)), nullptr);
}

}  // namespace
