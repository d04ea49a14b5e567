/*
 * Turns a PCI network controller into two layers of handles, one per port and one per boot file
 * below that port. controllerNode is the gate for each entry point: it yields a node only for a
 * PCI function with a "network-port" child. start takes the boot files from NetworkPorts and
 * stores the new handles in the port's DeviceNode and in each NetworkBootFile. handleSlots
 * searches those same places, which is how stop and controllerName recognise a handle as one of
 * this driver's. NetworkPorts must therefore be filled before start runs, since a port it does not
 * know is skipped.
 */
#include "host/devices/network/NetworkDriver.h"

#include <uefi/Protocol/PciIo.h>

#include "host/core/HandleDatabase.h"
#include "host/devices/ChildHandle.h"
#include "host/devices/DriverModel.h"

namespace qx::host {
namespace {

constexpr const char* kPortType = "network-port";

}  // namespace

NetworkDriver::NetworkDriver(NetworkPorts& ports)
    : HostDriver("Network Interface Driver", 0x10, &gEfiPciIoProtocolGuid), ports_(ports) {}

DeviceNode* NetworkDriver::controllerNode(EFI_HANDLE controller) {
  DeviceNode* node = pciFunctionNode(handles(), controller);
  return node != nullptr && node->hasChildOfType({kPortType}) ? node : nullptr;
}

EFI_STATUS NetworkDriver::supported(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining) {
  DeviceNode* node = controllerNode(controller);
  if (node == nullptr) return EFI_UNSUPPORTED;
  return supportedOnPciFunction(handles(), controller, handle(),
                                [&] { return hasChildToMake(*node, kPortType, remaining); });
}

EFI_STATUS NetworkDriver::start(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining) {
  DeviceNode* node = controllerNode(controller);
  if (node == nullptr) return EFI_UNSUPPORTED;
  EFI_STATUS status = openByDriver(controller, gEfiPciIoProtocolGuid);
  // An already started controller is let through, so a later start with another remaining path can
  // still make the port it names.
  if (status != EFI_SUCCESS && status != EFI_ALREADY_STARTED) return status;
  for (auto& child : node->children) {
    if (!isChildToMake(*child, kPortType, remaining)) continue;
    NetworkPort* port = ports_.find(child.get());
    if (port == nullptr) continue;
    model().spend(child->connectUs);
    // The port's path has to be set first, because the boot files' paths below are built on it.
    child->path = childDevicePath(node->path, child->node);
    const HandleDatabase::ProtocolInterfacePair tag[] = {{&kDeviceNodeProtocolGuid, child.get()}};
    if (EFI_ERROR(installChildHandle(handles(), &child->handle, child->path, tag, controller, gEfiPciIoProtocolGuid,
                                     handle()))) {
      // Without a port handle its boot files are not made either, and the loop goes on with the
      // next port.
      continue;
    }
    // Every handle opens the controller's PCI I/O, so that all of them show
    // as this driver's children of the controller.
    for (NetworkBootFile& file : port->bootFiles) {
      file.path = childDevicePath(child->path, file.node);
      const HandleDatabase::ProtocolInterfacePair protocols[] = {
          {&gEfiLoadFileProtocolGuid, file.loadFile->protocol()}};
      installChildHandle(handles(), &file.handle, file.path, protocols, controller, gEfiPciIoProtocolGuid, handle());
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS NetworkDriver::stop(EFI_HANDLE controller, std::span<const EFI_HANDLE> children) {
  DeviceNode* node = controllerNode(controller);
  if (node == nullptr) return EFI_DEVICE_ERROR;
  return stopPciFunctionChildren(handles(), controller, handle(), children,
                                 [this, node](EFI_HANDLE stopped) { return handleSlots(*node, stopped); });
}

// Returns the addresses of the stored handles, not copies, so that the code stopping a child can
// reach the place where the handle is kept.
std::vector<EFI_HANDLE*> NetworkDriver::handleSlots(DeviceNode& controller, EFI_HANDLE handle) {
  std::vector<EFI_HANDLE*> slots;
  for (auto& child : controller.children) {
    if (child->type != kPortType) continue;
    if (child->handle == handle) slots.push_back(&child->handle);
    if (NetworkPort* port = ports_.find(child.get())) {
      for (NetworkBootFile& file : port->bootFiles) {
        if (file.handle == handle) slots.push_back(&file.handle);
      }
    }
  }
  return slots;
}

std::optional<std::u16string> NetworkDriver::controllerName(EFI_HANDLE controller, EFI_HANDLE child) {
  DeviceNode* node = controllerNode(controller);
  // A null child asks for the controller's own name. It is tested first because handleSlots
  // compares by equality, and null would match every slot whose handle is not made yet.
  if (node == nullptr || (child != nullptr && handleSlots(*node, child).empty())) return std::nullopt;
  const std::string name = node->text("controller_name", "QX Network Controller");
  return std::u16string(name.begin(), name.end());
}

}  // namespace qx::host
