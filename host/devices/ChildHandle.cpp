/*
 * Makes and removes child handles for bus drivers and decides which children a start should make.
 * A child's handle field tells whether it exists: null means still to be made, and the stop path
 * clears the stored handle again after removal. Installing puts the protocols on the child first
 * and then records the parent's open for it; removal closes that open first and then takes the
 * protocols off. The PCI helpers wrap this in the supported and stop steps of the UEFI driver
 * model.
 */
#include "host/devices/ChildHandle.h"

#include <algorithm>

#include <uefi/Protocol/PciIo.h>

namespace qx::host {

DevicePathBytes childDevicePath(std::span<const uint8_t> parentPath, std::span<const uint8_t> ownNode) {
  // `ownNode` carries no end node, so one is added to make it a complete path before it is
  // appended to the parent's.
  DevicePathBytes node(ownNode.begin(), ownNode.end());
  const DevicePathBytes end = endOfDevicePath();
  node.insert(node.end(), end.begin(), end.end());
  return appendDevicePath(parentPath, node);
}

bool remainingPathWants(const EFI_DEVICE_PATH_PROTOCOL* remaining, std::span<const uint8_t> ownNodes) {
  if (remaining == nullptr) return true;
  auto path = copyDevicePath(remaining, HandleDatabase::kMaxDevicePathBytes);
  if (!path || path->size() <= 4) return false;  // malformed, or the end node
  // The last 4 bytes are the end node and take no part in the match. An 18-byte path leaves 14
  // bytes, enough for a 6-byte own node, whose bytes must equal the first 6. The size test comes
  // first so std::equal cannot read past the path.
  return path->size() - 4 >= ownNodes.size() && std::equal(ownNodes.begin(), ownNodes.end(), path->begin());
}

// The handle and type are tested first, so the remaining path is copied only for children that
// could be made.
bool isChildToMake(const DeviceNode& child, std::string_view type, const EFI_DEVICE_PATH_PROTOCOL* remaining) {
  return child.handle == nullptr && child.type == type && remainingPathWants(remaining, child.node);
}

bool hasChildToMake(const DeviceNode& parent, std::string_view type, const EFI_DEVICE_PATH_PROTOCOL* remaining) {
  return std::any_of(parent.children.begin(), parent.children.end(),
                     [&](const auto& child) { return isChildToMake(*child, type, remaining); });
}

EFI_STATUS installChildHandle(HandleDatabase& handles, EFI_HANDLE* child, const DevicePathBytes& path,
                              std::span<const HandleDatabase::ProtocolInterfacePair> protocols, EFI_HANDLE parent,
                              const EFI_GUID& parentProtocol, EFI_HANDLE agent) {
  *child = nullptr;
  std::vector<HandleDatabase::ProtocolInterfacePair> all;
  // The handle gets a pointer to the bytes of `path`, not a copy, so the vector must not be
  // resized or changed while the child exists.
  all.push_back({&gEfiDevicePathProtocolGuid, const_cast<uint8_t*>(path.data())});
  all.insert(all.end(), protocols.begin(), protocols.end());
  EFI_STATUS status = handles.installMultiple(child, all);
  if (EFI_ERROR(status)) return status;
  void* interface = nullptr;
  // This open names *child as the controller, so it can only follow the installation that creates
  // the handle.
  status =
      handles.openProtocol(parent, &parentProtocol, &interface, agent, *child, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
  if (EFI_ERROR(status)) {
    // Uses the same list as the installation, so the device path goes along with the caller's
    // protocols.
    handles.uninstallMultiple(*child, all);
    *child = nullptr;
  }
  return status;
}

EFI_STATUS removeChildHandle(HandleDatabase& handles, EFI_HANDLE child, EFI_HANDLE parent,
                             const EFI_GUID& parentProtocol, EFI_HANDLE agent) {
  handles.closeProtocol(parent, &parentProtocol, agent, child);
  // One protocol at a time: taking one away may stop a driver on the child,
  // which takes its own protocols (a file system) with it.
  std::vector<EFI_GUID*> protocols;
  // The handle and its list are looked up afresh each round, since a handle disappears with its
  // last protocol and a stopping driver may have removed others.
  while (handles.isHandle(child) && !EFI_ERROR(handles.protocolsPerHandle(child, protocols)) && !protocols.empty()) {
    // Copied by value so that the GUID does not depend on storage the uninstall may change.
    const EFI_GUID protocol = *protocols.front();
    if (EFI_ERROR(handles.uninstallProtocol(child, protocol, handles.find(child, protocol)))) {
      void* interface = nullptr;
      handles.openProtocol(parent, &parentProtocol, &interface, agent, child, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
      return EFI_ACCESS_DENIED;
    }
  }
  return EFI_SUCCESS;
}

DeviceNode* pciFunctionNode(HandleDatabase& handles, EFI_HANDLE controller) {
  auto* node = static_cast<DeviceNode*>(handles.find(controller, kDeviceNodeProtocolGuid));
  // The null test must come before node->type is read, as most handles carry no device node.
  if (node == nullptr || node->type != "pci" || !handles.hasProtocol(controller, gEfiPciIoProtocolGuid)) return nullptr;
  return node;
}

EFI_STATUS supportedOnPciFunction(HandleDatabase& handles, EFI_HANDLE controller, EFI_HANDLE driver,
                                  const std::function<bool()>& hasUnmadeChild) {
  void* interface = nullptr;
  EFI_STATUS status = handles.openProtocol(controller, &gEfiPciIoProtocolGuid, &interface, driver, controller,
                                           EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (status == EFI_SUCCESS) {
    // The open was only a trial; closing it leaves the function free for the driver's start to
    // open.
    handles.closeProtocol(controller, &gEfiPciIoProtocolGuid, driver, controller);
    return EFI_SUCCESS;
  }
  if (status != EFI_ALREADY_STARTED) return status;
  // EFI_ALREADY_STARTED means this same driver holds the PCI I/O, so a further start is useful
  // only for a missing child.
  return hasUnmadeChild() ? EFI_SUCCESS : EFI_ALREADY_STARTED;
}

EFI_STATUS stopPciFunctionChildren(HandleDatabase& handles, EFI_HANDLE controller, EFI_HANDLE driver,
                                   std::span<const EFI_HANDLE> children,
                                   const std::function<std::vector<EFI_HANDLE*>(EFI_HANDLE child)>& slotsOf) {
  // The driver model stops children first and then calls once more with none, so the PCI I/O stays
  // open until that last call.
  if (children.empty()) return handles.closeProtocol(controller, &gEfiPciIoProtocolGuid, driver, controller);
  EFI_STATUS result = EFI_SUCCESS;
  for (EFI_HANDLE child : children) {
    for (EFI_HANDLE* slot : slotsOf(child)) {
      // A failure is noted but the loop goes on, so one stubborn child does not keep the others
      // installed. When a handle is kept in two slots, the second call finds it already gone,
      // succeeds, and that slot is cleared as well.
      if (EFI_ERROR(removeChildHandle(handles, child, controller, gEfiPciIoProtocolGuid, driver))) {
        result = EFI_DEVICE_ERROR;
      } else {
        *slot = nullptr;
      }
    }
  }
  return result;
}

}  // namespace qx::host
