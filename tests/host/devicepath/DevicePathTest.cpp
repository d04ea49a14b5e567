/*
 * Checks the helpers that measure, join, split and compare UEFI device paths held as raw bytes.
 * Paths are mostly built from text and results turned back into text, so these tests also lean on
 * the text conversion. Malformed input makes the size query test false, while the joining and
 * splitting functions throw std::invalid_argument.
 */
#include "host/devicepath/DevicePath.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "host/devicepath/DevicePathText.h"

namespace qx::host {
namespace {

TEST(DevicePathTest, SizeStopsAtTheEndNodeAndRejectsMalformedPaths) {
  auto good = devicePathFromText("PciRoot(0x0)/Pci(0x1f,0x2)");
  DevicePathBytes trailing = good;
  trailing.insert(trailing.end(), {0xAA, 0xBB});
  EXPECT_EQ(devicePathSize(good), 12u + 6u + 4u);
  EXPECT_EQ(devicePathSize(trailing), 22u);  // bytes after the end node are not part of the path
  EXPECT_EQ(devicePathSize(endOfDevicePath()), 4u);

  // Each node starts with a type, a subtype and a two-byte little-endian length that counts this
  // 4-byte header. A length of 2 could not even cover the header, and a walk that trusted it would
  // go astray. A path must also reach an end node of the whole path, not just of an instance.
  const DevicePathBytes malformed[] = {
      {},
      {0x01, 0x01, 0x02, 0x00, 0x7F, 0xFF, 0x04, 0x00},        // node length 2
      {0x01, 0x01, 0x06, 0x00, 0x00},                          // node past the bytes
      {0x7F, 0x01, 0x04, 0x00},                                // end of instance only
      {0x7F, 0xFF, 0x08, 0x00, 0, 0, 0, 0},                    // end node of 8 bytes
      {0x7F, 0x01, 0x06, 0x00, 0, 0, 0x7F, 0xFF, 0x04, 0x00},  // instance end of 6 bytes
  };
  for (const auto& bytes : malformed) EXPECT_FALSE(devicePathSize(bytes)) << bytes.size();
  EXPECT_FALSE(devicePathSize(nullptr, 100));
  // One byte short cuts into the end node: 21 of 22 bytes are given, so the path never completes.
  EXPECT_FALSE(devicePathSize(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(good.data()), good.size() - 1));
}

TEST(DevicePathTest, AppendJoinsPathsNodesAndInstances) {
  auto root = devicePathFromText("PciRoot(0x0)");
  auto disk = devicePathFromText("Pci(0x1f,0x2)/Sata(0,65535,0)");
  EXPECT_EQ(devicePathToText(appendDevicePath(root, disk)), "PciRoot(0x0)/Pci(0x1f,0x2)/Sata(0,65535,0)");
  // Joining two empty paths must leave a single end node, not two.
  EXPECT_EQ(devicePathToText(appendDevicePath(endOfDevicePath(), endOfDevicePath())), "End");

  auto file = makeFilePathNode(u"\\EFI\\BOOT\\BOOTX64.EFI");
  // A lone node without an end node: 4 header bytes plus 21 characters and a terminator at 2 bytes
  // each, 4 + 44 = 48.
  EXPECT_EQ(file.size(), 0x30u);
  EXPECT_EQ(devicePathToText(appendDevicePathNode(root, file)), "PciRoot(0x0)/File(\\EFI\\BOOT\\BOOTX64.EFI)");

  auto both = appendDevicePathInstance(root, disk);
  EXPECT_EQ(devicePathToText(both), "PciRoot(0x0),Pci(0x1f,0x2)/Sata(0,65535,0)");
  auto instances = devicePathInstances(both);
  ASSERT_EQ(instances.size(), 2u);
  // Each instance comes back as a complete path with its own full end node, which is why it equals
  // the input byte for byte.
  EXPECT_EQ(instances[0], root);
  EXPECT_EQ(instances[1], disk);
  // A multi-instance first path keeps its instances; the second joins the last.
  EXPECT_EQ(devicePathToText(appendDevicePath(both, root)), "PciRoot(0x0),Pci(0x1f,0x2)/Sata(0,65535,0)/PciRoot(0x0)");

  DevicePathBytes broken = {0x01, 0x01, 0x02, 0x00};
  EXPECT_THROW(appendDevicePath(root, broken), std::invalid_argument);
  EXPECT_THROW(appendDevicePathInstance(broken, root), std::invalid_argument);
  // The node claims 9 bytes but holds 4, so copying by its length would read past it.
  EXPECT_THROW(appendDevicePathNode(root, DevicePathBytes{0x01, 0x01, 0x09, 0x00}), std::invalid_argument);
  EXPECT_THROW(devicePathInstances(broken), std::invalid_argument);
}

TEST(DevicePathTest, StartsWithMatchesWholeNodesOnly) {
  auto disk = devicePathFromText("PciRoot(0x0)/Pci(0x1f,0x2)/Sata(0,65535,0)");
  // The prefix's end node takes no part in the comparison, since the longer path has its Sata node
  // at that place.
  EXPECT_TRUE(devicePathStartsWith(disk, devicePathFromText("PciRoot(0x0)/Pci(0x1f,0x2)")));
  EXPECT_TRUE(devicePathStartsWith(disk, endOfDevicePath()));
  EXPECT_TRUE(devicePathStartsWith(disk, disk));
  // The last nodes have the same type and length and differ only in the function number, so node
  // contents must be compared too.
  EXPECT_FALSE(devicePathStartsWith(disk, devicePathFromText("PciRoot(0x0)/Pci(0x1f,0x3)")));
  EXPECT_FALSE(devicePathStartsWith(devicePathFromText("PciRoot(0x0)"), disk));
}

}  // namespace
}  // namespace qx::host
