/*
 * Exercises the device-path helpers in two ways. A table feeds whole paths to the USB, Wi-Fi and
 * SATA queries, which scan node by node up to the end of the path. Separate tests then cover a
 * null path, the header accessors on a misaligned node and the writing of an end node.
 */
#include "driver/bootopt/DevicePathNode.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/DevicePathBytes.h"

namespace {

using namespace qx::test;

// The payload is filler, because the query is expected to recognise the node without meaningful
// contents.
const Bytes kWiFi = node(MESSAGING_DEVICE_PATH, MSG_WIFI_DP, Bytes(32, 'w'));

struct NodeQueryCase {
  const char *name;
  Bytes path;
  bool usb;
  bool wifi;
  bool portMultiplier;
};

class DevicePathNodeQueryTest : public ::testing::TestWithParam<NodeQueryCase> {};

TEST_P(DevicePathNodeQueryTest, LooksAtNodesBeforeTheEnd) {
  const NodeQueryCase &c = GetParam();
  // Copies the path into a buffer of its own size, so a scan that runs past the end node leaves
  // the allocation and a memory checker can notice.
  Bytes exact = c.path;
  EXPECT_EQ(HasUsbNode(asPath(exact)), c.usb ? TRUE : FALSE);
  EXPECT_EQ(HasWiFiNode(asPath(exact)), c.wifi ? TRUE : FALSE);
  EXPECT_EQ(IsSataPortMultiplierPath(asPath(exact)), c.portMultiplier ? TRUE : FALSE);
}

// For SATA, 0xFFFF in the second field means a direct connection and 2 means a port on a
// multiplier. The short SATA node carries three payload bytes, which cut that two-byte field in
// half, so the answer must be false. An end-of-instance node does not stop the scan, but a node
// with an invalid length does, which hides the USB node behind it.
INSTANTIATE_TEST_SUITE_P(
    Cases, DevicePathNodeQueryTest,
    ::testing::Values(
        NodeQueryCase{"PlainPci", join({pciNode(0, 1), endOfPath()}), false, false, false},
        NodeQueryCase{"UsbStick", join({pciNode(0, 0x14), usbNode(3), endOfPath()}), true, false, false},
        NodeQueryCase{"UsbInSecondInstance", join({pciNode(0, 1), endOfInstance(), usbNode(1), endOfPath()}), true,
                      false, false},
        NodeQueryCase{"WiFi", join({pciNode(0, 0x1C), kWiFi, endOfPath()}), false, true, false},
        NodeQueryCase{"SataDirect", join({pciNode(0, 0x17), sataNode(0, 0xFFFF), endOfPath()}), false, false, false},
        NodeQueryCase{"SataBehindMultiplier", join({pciNode(0, 0x17), sataNode(0, 2), endOfPath()}), false, false,
                      true},
        NodeQueryCase{"OnlyFirstSataCounts",
                      join({sataNode(0, 0xFFFF), sataNode(1, 0), endOfPath()}), false, false, false},
        NodeQueryCase{"SataTooShortForTheField",
                      join({node(MESSAGING_DEVICE_PATH, MSG_SATA_DP, {0, 0, 1}), endOfPath()}),
                      false, false, false},
        NodeQueryCase{"UsbBehindInvalidNode", join({rawNode(1, 1, 2, {0, 0}), usbNode(1), endOfPath()}), false, false,
                      false},
        NodeQueryCase{"EmptyPath", endOfPath(), false, false, false}),
    [](const ::testing::TestParamInfo<NodeQueryCase> &info) { return std::string(info.param.name); });

TEST(DevicePathNodeTest, NullPathHasNoNodes) {
  EXPECT_FALSE(HasUsbNode(nullptr));
  EXPECT_FALSE(HasWiFiNode(nullptr));
  EXPECT_FALSE(IsSataPortMultiplierPath(nullptr));
}

TEST(DevicePathNodeTest, AccessorsReadTheUnalignedHeader) {
  // The leading 0xEE byte puts the path at offset 1, so its 16-bit length field cannot be read as
  // an aligned pair. The file node is 4 header bytes plus 4 of name, hence 8.
  Bytes buffer = join({{0xEE}, node(MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, {'a', 0, 0, 0}), endOfPath()});
  const auto *fileNodeAt = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(buffer.data() + 1);
  EXPECT_EQ(DevicePathType(fileNodeAt), MEDIA_DEVICE_PATH);
  EXPECT_EQ(DevicePathSubType(fileNodeAt), MEDIA_FILEPATH_DP);
  EXPECT_EQ(DevicePathNodeLength(fileNodeAt), 8u);
  const EFI_DEVICE_PATH_PROTOCOL *end = NextDevicePathNode(fileNodeAt);
  EXPECT_TRUE(IsDevicePathEnd(end));
  EXPECT_TRUE(IsDevicePathEndType(end));
  EXPECT_FALSE(IsDevicePathEndInstance(end));
  EXPECT_EQ(FindDevicePathNode(fileNodeAt, MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP), fileNodeAt);
  // The search stops on reaching the end node, before comparing it, so an end node cannot be found
  // this way.
  EXPECT_EQ(FindDevicePathNode(fileNodeAt, END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE), nullptr);

  Bytes written(4, 0);
  SetDevicePathEndNode(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(written.data()));
  EXPECT_EQ(written, endOfPath());
}

}  // namespace
