// Reading and writing single device-path nodes. A node is Type, SubType and a
// little-endian, unaligned 16-bit Length covering the whole node.
#pragma once

#include <uefi/Uefi.h>

#include "driver/lib/BdsCompiler.h"

UINT8 DevicePathType(const EFI_DEVICE_PATH_PROTOCOL *Node);
UINT8 DevicePathSubType(const EFI_DEVICE_PATH_PROTOCOL *Node);

// TRUE when Node has this Type and SubType.
BOOLEAN IsDevicePathNodeType(const EFI_DEVICE_PATH_PROTOCOL *Node, UINT8 Type, UINT8 SubType);

// The walk over a path's nodes is inline: every path comparison, copy and
// size check of the boot-option code runs it node by node.

// The node's Length field, as stored (not checked).
inline UINTN DevicePathNodeLength(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return static_cast<UINTN>(Node->Length[0]) | (static_cast<UINTN>(Node->Length[1]) << 8);
}

// The node that starts Length bytes after Node. Only meaningful inside a path
// known to be valid.
inline EFI_DEVICE_PATH_PROTOCOL *NextDevicePathNode(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  // Callers walk only validated paths; a shorter node would never move on.
  BDS_ASSERT(DevicePathNodeLength(Node) >= sizeof(EFI_DEVICE_PATH_PROTOCOL));
  const auto *Bytes = reinterpret_cast<const UINT8 *>(Node);
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(const_cast<UINT8 *>(Bytes + DevicePathNodeLength(Node)));
}

// TRUE for any end node (Type 0x7F), for the end-of-path node (7F FF) and for
// the end-of-instance node (7F 01) respectively.
inline BOOLEAN IsDevicePathEndType(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return Node->Type == END_DEVICE_PATH_TYPE ? TRUE : FALSE;
}
inline BOOLEAN IsDevicePathEnd(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return IsDevicePathEndType(Node) && Node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE ? TRUE : FALSE;
}
inline BOOLEAN IsDevicePathEndInstance(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return IsDevicePathEndType(Node) && Node->SubType == END_INSTANCE_DEVICE_PATH_SUBTYPE ? TRUE : FALSE;
}

// Stores Length into the node's Length field.
VOID SetDevicePathNodeLength(EFI_DEVICE_PATH_PROTOCOL *Node, UINTN Length);

// Writes an end-of-path node (7F FF 04 00) at Node.
VOID SetDevicePathEndNode(EFI_DEVICE_PATH_PROTOCOL *Node);
