// Measuring, validating, copying and joining device paths, and the queries
// that walk a whole path.
//
// A device path is one buffer of nodes ending in exactly one end-of-path node
// (7F FF 04 00), which every size includes; the path holding only that node
// is the empty path (size 4). Every routine that returns a path returns a new
// boot-services pool buffer; caller frees with FreePool.
//
// The routines without a size argument trust their input to be a path that
// is valid within its buffer. Outside data is first checked with
// IsDevicePathValid and the size of the buffer that holds it.
#pragma once

#include <uefi/Uefi.h>

// TRUE when Path is a valid device path of at most MaxSize bytes (0: no
// limit). Every node up to the first end-of-path node must have a Length of
// at least 4 and fit, together with the nodes before it, within MaxSize - 4
// bytes; a file-path node (4/4) must end in a NUL character; the end-of-path
// node must have Length 4. Never reads beyond MaxSize bytes. FALSE for a NULL
// Path and for MaxSize 1 to 3.
BOOLEAN IsDevicePathValid(const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN MaxSize);

// Size in bytes including the end-of-path node; 0 when Path is NULL or not
// valid.
UINTN GetDevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *Path);

// A new copy of Path; NULL when Path is NULL or not valid, or the pool is
// exhausted. Caller frees with FreePool.
EFI_DEVICE_PATH_PROTOCOL *DuplicateDevicePath(const EFI_DEVICE_PATH_PROTOCOL *Path);

// A new path made of First followed by Second (Second replaces First's
// end-of-path node, so it joins First's last instance). A NULL First yields a
// copy of Second, or a new empty path when both are NULL; a NULL Second
// yields a copy of First. NULL when either path is not valid or the pool is
// exhausted. Caller frees with FreePool.
EFI_DEVICE_PATH_PROTOCOL *AppendDevicePath(const EFI_DEVICE_PATH_PROTOCOL *First,
                                           const EFI_DEVICE_PATH_PROTOCOL *Second);

// A new path made of Path followed by the single node Node (its Length bytes,
// which the caller guarantees are readable). A NULL Node yields a copy of
// Path (a new empty path when Path is NULL too). NULL when Node's Length is
// below 4, when Path, or Node with an end-of-path node behind it, is not
// valid, or when the pool is exhausted. Caller frees with FreePool.
EFI_DEVICE_PATH_PROTOCOL *AppendDevicePathNode(const EFI_DEVICE_PATH_PROTOCOL *Path,
                                               const EFI_DEVICE_PATH_PROTOCOL *Node);

// The handle's own device-path protocol interface, or NULL when the handle has
// none or the lookup fails. The caller must neither change nor free it.
EFI_DEVICE_PATH_PROTOCOL *DevicePathFromHandle(EFI_HANDLE Handle);

// A new path: the device path of Device (none when Device is NULL or has no
// device path) followed by a file-path node for FileName. NULL when FileName
// is NULL or too long for one node, the device's path is not valid, or the
// pool is exhausted. Caller frees with FreePool.
EFI_DEVICE_PATH_PROTOCOL *FileDevicePath(EFI_HANDLE Device, const CHAR16 *FileName);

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
