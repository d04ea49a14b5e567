/*
 * Makes a handle with PCI I/O for the functions below a root bridge and takes them away again. A
 * controller handle is first mapped to its PciRootBridge through the device node on it, and only
 * bridges registered with addRootBridge are found. A function's DeviceNode::handle is the shared
 * state: null means not made, so start can be repeated to fill gaps and stop must reset it.
 * Parents have to be made before their children, because a child's path extends the parent's.
 */
#include "host/devices/pci/PciBusDriver.h"

#include "host/core/HandleDatabase.h"
#include "host/devices/ChildHandle.h"
#include "host/devices/DriverModel.h"

namespace qx::host {

PciRootBridge* PciBusDriver::bridgeOn(EFI_HANDLE controller) {
  auto* node = static_cast<DeviceNode*>(handles().find(controller, kDeviceNodeProtocolGuid));
  if (node == nullptr || !handles().hasProtocol(controller, gEfiPciRootBridgeIoProtocolGuid)) return nullptr;
  auto found = bridges_.find(node);
  return found == bridges_.end() ? nullptr : found->second;
}

// Climbs from the function and puts each node in front, so the result reads from the root bridge
// downwards: for a function behind a bridge, its own node goes in first and the bridge's node then
// lands before it. The first ancestor that is not of type "pci" ends the climb.
DevicePathBytes PciBusDriver::nodesBelowBridge(const DeviceNode& function) {
  DevicePathBytes nodes;
  for (const DeviceNode* at = &function; at != nullptr && at->type == "pci"; at = at->parent) {
    nodes.insert(nodes.begin(), at->node.begin(), at->node.end());
  }
  return nodes;
}

EFI_STATUS PciBusDriver::supported(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL*) {
  PciRootBridge* bridge = bridgeOn(controller);
  if (bridge == nullptr) return EFI_UNSUPPORTED;
  EFI_STATUS status = openByDriver(controller, gEfiPciRootBridgeIoProtocolGuid);
  if (status == EFI_SUCCESS) {
    // The open was only a probe, so it is undone; supported must leave the controller as it found
    // it.
    closeByDriver(controller, gEfiPciRootBridgeIoProtocolGuid);
    return EFI_SUCCESS;
  }
  // A bus driver takes a controller it already manages again: the start
  // makes whatever functions are still missing.
  return status == EFI_ALREADY_STARTED ? EFI_SUCCESS : status;
}

EFI_STATUS PciBusDriver::makeFunction(EFI_HANDLE controller, PciRootBridge::Function& function) {
  DeviceNode& node = *function.node;
  // Counts as success, so a repeated start passes over functions that exist.
  if (node.handle != nullptr) return EFI_SUCCESS;
  const DeviceNode& parent = *node.parent;
  if (parent.handle == nullptr) return EFI_NOT_READY;  // a bridge not made yet
  node.path = childDevicePath(parent.path, node.node);
  const HandleDatabase::ProtocolInterfacePair protocols[] = {
      {&gEfiPciIoProtocolGuid, function.pci->protocol()},
      {&kDeviceNodeProtocolGuid, &node},
  };
  model().spend(node.connectUs);
  return installChildHandle(handles(), &node.handle, node.path, protocols, controller, gEfiPciRootBridgeIoProtocolGuid,
                            handle());
}

EFI_STATUS PciBusDriver::start(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining) {
  PciRootBridge* bridge = bridgeOn(controller);
  if (bridge == nullptr) return EFI_UNSUPPORTED;
  EFI_STATUS status = openByDriver(controller, gEfiPciRootBridgeIoProtocolGuid);
  if (status != EFI_SUCCESS && status != EFI_ALREADY_STARTED) return status;
  // The scan time is charged on the first start only; a driver that already has the bridge open
  // does not pay it again.
  if (status == EFI_SUCCESS) model().spend(bridge->node().connectUs);  // scanning the buses
  // Functions come depth first, so a PCI-to-PCI bridge is made before what is behind it.
  for (auto& function : bridge->functions()) {
    const DevicePathBytes nodes = nodesBelowBridge(*function.node);
    // A remaining path names one function; the bridges on the way to it are made too.
    bool wanted = remainingPathWants(remaining, nodes);
    if (!wanted && remaining != nullptr) {
      for (const auto& below : bridge->functions()) {
        const DevicePathBytes belowNodes = nodesBelowBridge(*below.node);
        // The longer size makes sure that the other function lies strictly below this one, and
        // keeps std::equal inside belowNodes. With 6-byte PCI nodes, a bridge at 6 bytes is
        // compared with the first 6 of the 12 bytes of a function behind it.
        if (belowNodes.size() > nodes.size() && std::equal(nodes.begin(), nodes.end(), belowNodes.begin()) &&
            remainingPathWants(remaining, belowNodes)) {
          wanted = true;
        }
      }
    }
    if (wanted) makeFunction(controller, function);
  }
  return EFI_SUCCESS;
}

EFI_STATUS PciBusDriver::stop(EFI_HANDLE controller, std::span<const EFI_HANDLE> children) {
  PciRootBridge* bridge = bridgeOn(controller);
  if (bridge == nullptr) return EFI_DEVICE_ERROR;
  // A stop without children is the final one and gives up the root bridge itself; by UEFI's rules
  // the children have been stopped in earlier calls.
  if (children.empty()) {
    return closeByDriver(controller, gEfiPciRootBridgeIoProtocolGuid);
  }
  EFI_STATUS result = EFI_SUCCESS;
  for (EFI_HANDLE child : children) {
    for (auto& function : bridge->functions()) {
      if (function.node->handle != child) continue;
      EFI_STATUS status = removeChildHandle(handles(), child, controller, gEfiPciRootBridgeIoProtocolGuid, handle());
      if (EFI_ERROR(status)) {
        // One failure decides the result, but the remaining children are still tried. The failed
        // child keeps its handle in the node, so it still counts as made.
        result = EFI_DEVICE_ERROR;
      } else {
        function.node->handle = nullptr;
      }
    }
  }
  return result;
}

}  // namespace qx::host
