/*
 * Makes handles for the drives behind a PCI storage controller. The entry points first turn the
 * controller handle into its DeviceNode through controllerNode, which decides whether this driver
 * is responsible. start opens PCI I/O, charges the connection time and installs interfaces that
 * StorageDisks built beforehand. The handle is written into the child's DeviceNode, where
 * controllerName later looks for it.
 */
#include "host/devices/storage/StorageControllerDriver.h"

#include <algorithm>

#include <uefi/Protocol/PciIo.h>

#include "host/core/HandleDatabase.h"
#include "host/devices/ChildHandle.h"
#include "host/devices/DriverModel.h"

namespace qx::host {
namespace {

// resize cuts as well as pads, so the result has exactly width characters.
std::string padded(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

}  // namespace

StorageControllerDriver::StorageControllerDriver(std::string name, std::string diskType, StorageDisks& disks,
                                                 const DeviceNode* only)
    : HostDriver(std::move(name), only != nullptr ? 0x20 : 0x10, &gEfiPciIoProtocolGuid),
      diskType_(std::move(diskType)),
      disks_(disks),
      only_(only) {}

DeviceNode* StorageControllerDriver::controllerNode(EFI_HANDLE controller) {
  DeviceNode* node = pciFunctionNode(handles(), controller);
  if (node == nullptr) return nullptr;
  // With only_ set, the node's address alone decides and lateDriver is not looked at; without it,
  // nodes marked lateDriver are passed over.
  if (only_ != nullptr ? node != only_ : node->lateDriver) return nullptr;
  return node->hasChildOfType({diskType_.c_str()}) ? node : nullptr;
}

EFI_STATUS StorageControllerDriver::supported(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining) {
  DeviceNode* node = controllerNode(controller);
  if (node == nullptr) return EFI_UNSUPPORTED;
  return supportedOnPciFunction(handles(), controller, handle(),
                                [&] { return hasChildToMake(*node, diskType_, remaining); });
}

EFI_STATUS StorageControllerDriver::start(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining) {
  DeviceNode* node = controllerNode(controller);
  if (node == nullptr) return EFI_UNSUPPORTED;
  EFI_STATUS status = openByDriver(controller, gEfiPciIoProtocolGuid);
  // EFI_ALREADY_STARTED is accepted so that a later start can add drives, for example after a
  // first one whose remaining path named a single drive.
  if (status != EFI_SUCCESS && status != EFI_ALREADY_STARTED) return status;
  // The controller brings its ports up together (link, identify): the start
  // costs its slowest drive, not the sum of them.
  uint64_t slowestUs = 0;
  for (auto& child : node->children) {
    // The filter matches the second loop's, so only drives that are about to get a handle count.
    // With drives of 300 and 500 microseconds, 500 are spent, before the first handle appears.
    if (isChildToMake(*child, diskType_, remaining) && disks_.find(child.get()) != nullptr) {
      slowestUs = std::max(slowestUs, child->connectUs);
    }
  }
  model().spend(slowestUs);
  for (auto& child : node->children) {
    if (!isChildToMake(*child, diskType_, remaining)) continue;
    StorageDisk* disk = disks_.find(child.get());
    if (disk == nullptr) continue;
    child->path = childDevicePath(node->path, child->node);
    // These pointers lead into the StorageDisk and the DeviceNode, so both must live as long as
    // the handle.
    const HandleDatabase::ProtocolInterfacePair protocols[] = {
        {&gEfiBlockIoProtocolGuid, disk->block->blockIo()},
        {&gEfiDiskIoProtocolGuid, disk->block->diskIo()},
        {&gEfiDiskInfoProtocolGuid, disk->info->protocol()},
        {&kDeviceNodeProtocolGuid, child.get()},
    };
    installChildHandle(handles(), &child->handle, child->path, protocols, controller, gEfiPciIoProtocolGuid, handle());
  }
  return EFI_SUCCESS;
}

EFI_STATUS StorageControllerDriver::stop(EFI_HANDLE controller, std::span<const EFI_HANDLE> children) {
  DeviceNode* node = controllerNode(controller);
  if (node == nullptr) return EFI_DEVICE_ERROR;
  return stopPciFunctionChildren(handles(), controller, handle(), children,
                                 [node](EFI_HANDLE child) { return node->childHandleSlots(child); });
}

std::optional<std::u16string> StorageControllerDriver::controllerName(EFI_HANDLE controller, EFI_HANDLE child) {
  DeviceNode* node = controllerNode(controller);
  if (node == nullptr) return std::nullopt;
  if (child != nullptr) {
    bool ours = false;
    // child is not null here, so a drive without a handle cannot match.
    for (auto& disk : node->children) ours = ours || disk->handle == child;
    if (!ours) return std::nullopt;
  }
  // Asked once per drive when the boot devices are described: the text is
  // the controller's, so it is made once.
  auto [kept, made] = names_.try_emplace(node);
  // True only on the first request for this node. An entry left empty records that there is no
  // name, so the description is not searched again.
  if (made) {
    std::string name = node->text("controller_name");
    if (name.empty() && diskType_ == "nvme-namespace") {
      // Always 61 characters: the default serial of 12 gets 8 spaces, then come the hyphen and the
      // model filled up to 40.
      name = padded(node->text("serial", "QX0000000001"), 20) + "-" + padded(node->text("model", "QX NVMe Disk"), 40);
    }
    kept->second = std::u16string(name.begin(), name.end());
  }
  if (kept->second.empty()) return std::nullopt;
  return kept->second;
}

}  // namespace qx::host
