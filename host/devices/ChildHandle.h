#pragma once
// Making and removing the handle of a child device the way a bus driver
// does: the child's device path (the parent's path and the child's own
// node), its protocols, the device-node tag, and an open of the parent's
// protocol BY_CHILD_CONTROLLER, so that the open-protocol information shows
// who made it.

#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "host/core/HandleDatabase.h"
#include "host/devices/DeviceNode.h"

namespace qx::host {

// The full path of a child of `parentPath` (a path with an end node) with
// the child's own node(s).
DevicePathBytes childDevicePath(std::span<const uint8_t> parentPath, std::span<const uint8_t> ownNode);

// Whether a bus driver started with `remaining` makes the child whose own
// node(s) are `ownNodes`: every child for NULL, none for an end node, else
// the child whose nodes begin the remaining path.
bool remainingPathWants(const EFI_DEVICE_PATH_PROTOCOL* remaining, std::span<const uint8_t> ownNodes);

// Whether a bus driver's start makes `child`: a device of `type` without a
// handle yet that the remaining path asks for. hasChildToMake: whether any
// child of `parent` is one.
bool isChildToMake(const DeviceNode& child, std::string_view type, const EFI_DEVICE_PATH_PROTOCOL* remaining);
bool hasChildToMake(const DeviceNode& parent, std::string_view type, const EFI_DEVICE_PATH_PROTOCOL* remaining);

// Installs the child's handle. `path` must outlive the handle. On failure
// nothing stays installed and *child is NULL.
EFI_STATUS installChildHandle(HandleDatabase& handles, EFI_HANDLE* child, const DevicePathBytes& path,
                              std::span<const HandleDatabase::ProtocolInterfacePair> protocols, EFI_HANDLE parent,
                              const EFI_GUID& parentProtocol, EFI_HANDLE agent);

// Closes the parent's protocol for the child and uninstalls every protocol
// of the child. EFI_ACCESS_DENIED (and the open restored; the protocols
// removed so far stay removed) when a driver on the child refuses to let go.
EFI_STATUS removeChildHandle(HandleDatabase& handles, EFI_HANDLE child, EFI_HANDLE parent,
                             const EFI_GUID& parentProtocol, EFI_HANDLE agent);

// The binding steps every bus driver on a PCI function shares; `driver` is
// the driver's binding handle, the agent of its opens.

// The device node of a PCI function's handle (a "pci" node's tag and PCI
// I/O); nullptr for any other handle.
DeviceNode* pciFunctionNode(HandleDatabase& handles, EFI_HANDLE controller);

// Supported: EFI_SUCCESS when the function's PCI I/O can be opened
// BY_DRIVER. When this driver holds it already, EFI_SUCCESS only while
// `hasUnmadeChild` says a child the remaining path asks for is still
// missing, else EFI_ALREADY_STARTED. Any other open error as it stands.
EFI_STATUS supportedOnPciFunction(HandleDatabase& handles, EFI_HANDLE controller, EFI_HANDLE driver,
                                  const std::function<bool()>& hasUnmadeChild);

// Stop: without children, gives the PCI I/O back. Otherwise removes each
// listed child at every place `slotsOf` says its handle is kept (cleared
// once it is gone); EFI_DEVICE_ERROR when one cannot be removed.
EFI_STATUS stopPciFunctionChildren(HandleDatabase& handles, EFI_HANDLE controller, EFI_HANDLE driver,
                                   std::span<const EFI_HANDLE> children,
                                   const std::function<std::vector<EFI_HANDLE*>(EFI_HANDLE child)>& slotsOf);

}  // namespace qx::host
