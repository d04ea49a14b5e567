/*
 * Checks how device paths and handles become connected controllers. ConnectDevicePath connects the
 * deepest handle that matches the path, passes the rest of the path along, and repeats as new
 * handles appear; without progress it may run the DXE dispatcher before it gives up. Further tests
 * cover the first video controller, USB short-form paths and connecting all handles. The fixture
 * scripts what each connection produces, and the tests compare the recorded calls and the returned
 * status.
 */
#include "driver/connect/ConnectController.h"

#include <uefi/Protocol/PciRootBridgeIo.h>

#include "driver/lib/DriverGlobals.h"
#include "tests/driver/connect/ConnectFixture.h"

namespace qx::test {
namespace {

constexpr char kRoot[] = "PciRoot(0x0)";
constexpr char kSata[] = "PciRoot(0x0)/Pci(0x17,0x0)";

class ConnectDevicePathTest : public ConnectFixture {
 protected:
  EFI_STATUS connect(const std::string& text, EFI_HANDLE* reached = nullptr) {
    std::vector<uint8_t> bytes = path(text);
    return ConnectDevicePath(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(bytes.data()), reached, FALSE);
  }
};

TEST_F(ConnectDevicePathTest, PathAlreadyPresentIsConnectedOnceAtItsDeepestHandle) {
  addDevice(kRoot);
  EFI_HANDLE sata = addDevice(kSata);
  EFI_HANDLE reached = nullptr;
  // Nothing is scripted for this handle, so the connector answers EFI_NOT_FOUND. The call succeeds
  // all the same, because the whole path already has a handle.
  EXPECT_EQ(connect(kSata, &reached), EFI_SUCCESS);
  ASSERT_EQ(connections().size(), 1u);
  EXPECT_EQ(connections()[0].controller, sata);
  EXPECT_EQ(connections()[0].remaining, "");
  EXPECT_EQ(reached, sata);
}

TEST_F(ConnectDevicePathTest, WalksDownAsConnectingProducesChildren) {
  EFI_HANDLE root = addDevice(kRoot);
  EFI_HANDLE sata = nullptr;
  // The child appears only while the root is being connected, so the second round finds a deeper
  // handle than the first.
  onConnect(root, [&] { sata = addDevice(kSata); });
  EFI_HANDLE reached = nullptr;
  EXPECT_EQ(connect(kSata, &reached), EFI_SUCCESS);
  ASSERT_EQ(connections().size(), 2u);
  EXPECT_EQ(connections()[0].controller, root);
  // The Pci node was still ahead when the root was connected.
  EXPECT_NE(connections()[0].remaining, "");
  EXPECT_EQ(connections()[1].controller, sata);
  EXPECT_EQ(reached, sata);
  EXPECT_EQ(dispatches(), 0);
}

TEST_F(ConnectDevicePathTest, NoProgressDispatchesLateDriversOnce) {
  EFI_HANDLE root = addDevice(kRoot);
  // Before the dispatch, connecting the root yields nothing. The dispatched action stands in for a
  // late driver that makes the next connection of the root produce the child.
  onDispatch([&] { onConnect(root, [&] { addDevice(kSata); }); });
  EXPECT_EQ(connect(kSata), EFI_SUCCESS);
  EXPECT_EQ(dispatches(), 1);
}

TEST_F(ConnectDevicePathTest, NoProgressEndsWhenNothingIsLeftToDispatch) {
  addDevice(kRoot);
  EXPECT_EQ(connect(kSata), EFI_NOT_FOUND);
  // Without an onDispatch action the dispatcher answers EFI_NOT_FOUND, so there is no reason for
  // another try.
  EXPECT_EQ(dispatches(), 1);
}

// A driver that could not start on the controller halfway down: its device
// is there, which the caller hears as the failure, not as "not found".
TEST_F(ConnectDevicePathTest, NoProgressAfterAFailedStartReturnsTheFailure) {
  const std::pair<EFI_STATUS, EFI_STATUS> cases[] = {
      {EFI_OUT_OF_RESOURCES, EFI_OUT_OF_RESOURCES},
      {EFI_DEVICE_ERROR, EFI_DEVICE_ERROR},
      {EFI_NOT_FOUND, EFI_NOT_FOUND},
  };
  EFI_HANDLE root = addDevice(kRoot);
  for (const auto& [start, connected] : cases) {
    // The empty action adds no child, so each case stops at the root and only the connection
    // status differs.
    onConnect(root, [] {}, start);
    EXPECT_EQ(connect(kSata), connected) << start;
  }
  // Of the three cases only EFI_NOT_FOUND reaches the dispatcher, hence a total of one.
  EXPECT_EQ(dispatches(), 1) << "a failed start needs no new drivers";
}

TEST_F(ConnectDevicePathTest, NoProgressInANotifyFunctionDispatchesNothing) {
  addDevice(kRoot);
  EFI_TPL old = gBS->RaiseTPL(TPL_CALLBACK);
  EXPECT_EQ(connect(kSata), EFI_NOT_FOUND);
  gBS->RestoreTPL(old);
  EXPECT_EQ(dispatches(), 0);
}

TEST_F(ConnectDevicePathTest, UnknownRootIsNotFound) {
  // No handle matches even the first node, so there is nothing to start connecting from.
  EXPECT_EQ(connect(kSata), EFI_NOT_FOUND);
  EXPECT_TRUE(connections().empty());
}

TEST_F(ConnectFixture, FirstVideoControllerIsConnectedAndAddedToConOut) {
  EFI_HANDLE bridge = addDevice(kRoot);
  addProtocol(bridge, gEfiPciRootBridgeIoProtocolGuid);
  EFI_HANDLE first = addPciDevice("PciRoot(0x0)/Pci(0x2,0x0)", 0x03, 0x00, 0x00);
  // A second VGA controller shows that the search stops at the first.
  addPciDevice("PciRoot(0x0)/Pci(0x3,0x0)", 0x03, 0x00, 0x00);
  addPciDevice("PciRoot(0x0)/Pci(0x4,0x0)", 0x03, 0x80, 0x00);  // a display, but not VGA

  // An unscripted handle would answer EFI_NOT_FOUND; this makes its connection succeed.
  onConnect(first, [] {});
  EXPECT_EQ(ConnectFirstVideoController(), EFI_SUCCESS);
  EXPECT_EQ(consoleVariable(u"ConOut"), "PciRoot(0x0)/Pci(0x2,0x0)");
  // The bridge comes first so that its PCI functions can appear, then the display itself, and last
  // the display with everything below it.
  ASSERT_EQ(connections().size(), 3u);
  EXPECT_EQ(connections()[0].controller, bridge);
  EXPECT_EQ(connections()[1].controller, first);
  EXPECT_FALSE(connections()[1].recursive);
  EXPECT_EQ(connections()[2].controller, first);
  EXPECT_TRUE(connections()[2].recursive);
}

TEST_F(ConnectFixture, NoVideoControllerIsNotFound) {
  EFI_HANDLE bridge = addDevice(kRoot);
  addProtocol(bridge, gEfiPciRootBridgeIoProtocolGuid);
  // Class 0x0C, subclass 0x03 is a USB host controller, so the bridge has a PCI function but no
  // display.
  addPciDevice("PciRoot(0x0)/Pci(0x14,0x0)", 0x0C, 0x03, 0x30);
  EXPECT_EQ(ConnectFirstVideoController(), EFI_NOT_FOUND);
  EXPECT_EQ(consoleVariable(u"ConOut"), "");
}

TEST_F(ConnectFixture, UsbShortFormPathReachesEveryUsbHostController) {
  EFI_HANDLE xhci = addPciDevice("PciRoot(0x0)/Pci(0x14,0x0)", 0x0C, 0x03, 0x30);
  EFI_HANDLE ehci = addPciDevice("PciRoot(0x0)/Pci(0x1D,0x0)", 0x0C, 0x03, 0x20);
  // A SATA controller, which must not be offered the USB node.
  addPciDevice("PciRoot(0x0)/Pci(0x17,0x0)", 0x01, 0x06, 0x01);
  std::vector<uint8_t> usbClass = path("UsbClass(0xffff,0xffff,0x3,0x1,0x1)");
  auto* node = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(usbClass.data());

  EXPECT_EQ(ConnectUsbShortFormPath(node), EFI_NOT_FOUND) << "no host controller took the node";
  onConnect(ehci, [] {});
  EXPECT_EQ(ConnectUsbShortFormPath(node), EFI_SUCCESS);
  // Each call tries both host controllers, so two calls make four connections, and entries 2 and 3
  // belong to the second call. It succeeds although only the second controller took the node.
  ASSERT_EQ(connections().size(), 4u);
  EXPECT_EQ(connections()[2].controller, xhci);
  EXPECT_EQ(connections()[3].controller, ehci);
  EXPECT_FALSE(connections()[3].recursive);
  // The UsbClass node travels as the remaining path, which limits the connection to devices of
  // that class.
  EXPECT_NE(connections()[3].remaining, "");

  std::vector<uint8_t> pci = path("Pci(0x14,0x0)");
  EXPECT_EQ(ConnectUsbShortFormPath(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(pci.data())), EFI_INVALID_PARAMETER);
}

TEST_F(ConnectFixture, ConnectAllControllersConnectsEveryHandleThenDispatches) {
  EFI_HANDLE root = addDevice(kRoot);
  EFI_HANDLE sata = addDevice(kSata);
  ConnectAllControllers();
  std::vector<EFI_HANDLE> connected;
  for (const ConnectCall& call : connections()) {
    EXPECT_TRUE(call.recursive);
    connected.push_back(call.controller);
  }
  // Only membership is tested, so the order in which handles are connected is left open.
  EXPECT_NE(std::find(connected.begin(), connected.end(), root), connected.end());
  EXPECT_NE(std::find(connected.begin(), connected.end(), sata), connected.end());
  EXPECT_EQ(dispatches(), 1);
}

}  // namespace
}  // namespace qx::test
