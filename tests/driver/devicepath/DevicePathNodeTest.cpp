/*
 * Reads device path nodes through the header accessors at an odd offset, steps to the end node,
 * searches by type and writes a fresh end node.
 */
#include "driver/devicepath/DevicePathNode.h"

#include <gtest/gtest.h>

#include "driver/devicepath/DevicePath.h"
#include "tests/support/DevicePathBytes.h"

namespace {

using namespace qx::test;

TEST(DevicePathNodeTest, AccessorsReadTheUnalignedHeader) {
  // The leading 0xEE byte pushes the file node to offset 1. Its length is 8, a 4-byte header plus
  // 4 name bytes, so the end node starts at offset 9.
  Bytes buffer = join({{0xEE}, node(MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, {'a', 0, 0, 0}), endOfPath()});
  const auto* fileNodeAt = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(buffer.data() + 1);
  EXPECT_EQ(DevicePathType(fileNodeAt), MEDIA_DEVICE_PATH);
  EXPECT_EQ(DevicePathSubType(fileNodeAt), MEDIA_FILEPATH_DP);
  EXPECT_EQ(DevicePathNodeLength(fileNodeAt), 8u);
  const EFI_DEVICE_PATH_PROTOCOL* end = NextDevicePathNode(fileNodeAt);
  EXPECT_TRUE(IsDevicePathEnd(end));
  EXPECT_TRUE(IsDevicePathEndType(end));
  EXPECT_FALSE(IsDevicePathEndInstance(end));
  EXPECT_EQ(FindDevicePathNode(fileNodeAt, MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP), fileNodeAt);
  // The search stops at the end node without matching it, even when its own type is asked for.
  EXPECT_EQ(FindDevicePathNode(fileNodeAt, END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE), nullptr);

  Bytes written(4, 0);
  SetDevicePathEndNode(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(written.data()));
  EXPECT_EQ(written, endOfPath());
}

}  // namespace
