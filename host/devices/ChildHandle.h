#pragma once
// Making and removing the handle of a child device the way a bus driver
// does: the child's device path (the parent's path and the child's own
// node), its protocols, the device-node tag, and an open of the parent's
// protocol BY_CHILD_CONTROLLER, so that the open-protocol information shows
// who made it.

#include <span>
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

}  // namespace qx::host
