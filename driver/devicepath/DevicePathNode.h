// Reading and writing single device-path nodes. A node is Type, SubType and a
// little-endian, unaligned 16-bit Length covering the whole node.
#pragma once

#include <uefi/Uefi.h>

UINT8 DevicePathType(const EFI_DEVICE_PATH_PROTOCOL *Node);
UINT8 DevicePathSubType(const EFI_DEVICE_PATH_PROTOCOL *Node);

// TRUE when Node has this Type and SubType.
BOOLEAN IsDevicePathNodeType(const EFI_DEVICE_PATH_PROTOCOL *Node, UINT8 Type, UINT8 SubType);

// The node's Length field, as stored (not checked).
UINTN DevicePathNodeLength(const EFI_DEVICE_PATH_PROTOCOL *Node);

// The node that starts Length bytes after Node. Only meaningful inside a path
// known to be valid.
EFI_DEVICE_PATH_PROTOCOL *NextDevicePathNode(const EFI_DEVICE_PATH_PROTOCOL *Node);

// TRUE for any end node (Type 0x7F), for the end-of-path node (7F FF) and for
// the end-of-instance node (7F 01) respectively.
BOOLEAN IsDevicePathEndType(const EFI_DEVICE_PATH_PROTOCOL *Node);
BOOLEAN IsDevicePathEnd(const EFI_DEVICE_PATH_PROTOCOL *Node);
BOOLEAN IsDevicePathEndInstance(const EFI_DEVICE_PATH_PROTOCOL *Node);

// Stores Length into the node's Length field.
VOID SetDevicePathNodeLength(EFI_DEVICE_PATH_PROTOCOL *Node, UINTN Length);

// Writes an end-of-path node (7F FF 04 00) at Node.
VOID SetDevicePathEndNode(EFI_DEVICE_PATH_PROTOCOL *Node);
