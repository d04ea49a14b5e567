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

// The first node of Path, before its end-of-path node, with the given Type
// and SubType; NULL when there is none or Path is NULL or not valid. The node
// points into Path.
EFI_DEVICE_PATH_PROTOCOL *FindDevicePathNode(const EFI_DEVICE_PATH_PROTOCOL *Path, UINT8 Type, UINT8 SubType);

// TRUE when some node of Path before its end-of-path node is messaging USB
// (3/5). FALSE for NULL or invalid paths.
BOOLEAN HasUsbNode(const EFI_DEVICE_PATH_PROTOCOL *Path);

// TRUE when Path starts with a BBS/BBS node (a legacy option).
BOOLEAN IsLegacyBootPath(const EFI_DEVICE_PATH_PROTOCOL *Path);

// TRUE when Path's last node before the end is messaging IPv4 or IPv6.
BOOLEAN IsNetworkDevicePath(const EFI_DEVICE_PATH_PROTOCOL *Path);

// TRUE when some node of Path before its end-of-path node is messaging Wi-Fi
// (3/0x1C). FALSE for NULL or invalid paths.
BOOLEAN HasWiFiNode(const EFI_DEVICE_PATH_PROTOCOL *Path);

// TRUE when the first messaging SATA node (3/0x12) of Path has a
// PortMultiplierPortNumber (UINT16 at offset 6) other than 0xFFFF. FALSE when
// Path is NULL or invalid, has no SATA node, or the node is too short to hold
// the field.
BOOLEAN IsSataPortMultiplierPath(const EFI_DEVICE_PATH_PROTOCOL *Path);
