/*
 * Reads and writes the header fields of device-path nodes and answers questions about whole paths
 * by walking them. Each step adds a node's Length to its address, so a walk depends on sound
 * lengths and a closing end-of-path node. FindDevicePathNode validates the path before it walks,
 * and the USB, Wi-Fi and SATA queries go through it. IsNetworkDevicePath walks directly and needs
 * a valid path from its caller.
 */
#include "driver/bootopt/DevicePathNode.h"

#include "driver/bootopt/DevicePath.h"
#include "driver/lib/BaseMemory.h"

UINT8 DevicePathType(const EFI_DEVICE_PATH_PROTOCOL *Node) { return Node->Type; }

UINT8 DevicePathSubType(const EFI_DEVICE_PATH_PROTOCOL *Node) { return Node->SubType; }

BOOLEAN IsDevicePathNodeType(const EFI_DEVICE_PATH_PROTOCOL *Node, UINT8 Type, UINT8 SubType) {
  return DevicePathType(Node) == Type && DevicePathSubType(Node) == SubType ? TRUE : FALSE;
}

UINTN DevicePathNodeLength(const EFI_DEVICE_PATH_PROTOCOL *Node) { return ReadUnaligned16(Node->Length); }

EFI_DEVICE_PATH_PROTOCOL *NextDevicePathNode(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  const auto *Bytes = reinterpret_cast<const UINT8 *>(Node);
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(const_cast<UINT8 *>(Bytes + DevicePathNodeLength(Node)));
}

BOOLEAN IsDevicePathEndType(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return Node->Type == END_DEVICE_PATH_TYPE ? TRUE : FALSE;
}

BOOLEAN IsDevicePathEnd(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return IsDevicePathEndType(Node) && Node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE ? TRUE : FALSE;
}

BOOLEAN IsDevicePathEndInstance(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return IsDevicePathEndType(Node) && Node->SubType == END_INSTANCE_DEVICE_PATH_SUBTYPE ? TRUE : FALSE;
}

// The field has 16 bits, so Length must not exceed 0xFFFF; 0x10004 would be stored as 4.
VOID SetDevicePathNodeLength(EFI_DEVICE_PATH_PROTOCOL *Node, UINTN Length) {
  WriteUnaligned16(Node->Length, static_cast<UINT16>(Length));
}

VOID SetDevicePathEndNode(EFI_DEVICE_PATH_PROTOCOL *Node) {
  Node->Type = END_DEVICE_PATH_TYPE;
  Node->SubType = END_ENTIRE_DEVICE_PATH_SUBTYPE;
  SetDevicePathNodeLength(Node, sizeof(EFI_DEVICE_PATH_PROTOCOL));
}

EFI_DEVICE_PATH_PROTOCOL *FindDevicePathNode(const EFI_DEVICE_PATH_PROTOCOL *Path, UINT8 Type, UINT8 SubType) {
  // This has to precede the loop, which follows each Length without a check of its own.
  if (!IsDevicePathValid(Path, 0)) {
    return nullptr;
  }
  // Only the end-of-path node stops the walk. End-of-instance nodes are stepped over, so later
  // instances of a multi-instance path are searched too.
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Path; !IsDevicePathEnd(Node); Node = NextDevicePathNode(Node)) {
    if (Node->Type == Type && Node->SubType == SubType) {
      return const_cast<EFI_DEVICE_PATH_PROTOCOL *>(Node);
    }
  }
  return nullptr;
}

BOOLEAN HasUsbNode(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  return FindDevicePathNode(Path, MESSAGING_DEVICE_PATH, MSG_USB_DP) != nullptr ? TRUE : FALSE;
}

BOOLEAN HasWiFiNode(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  return FindDevicePathNode(Path, MESSAGING_DEVICE_PATH, MSG_WIFI_DP) != nullptr ? TRUE : FALSE;
}

BOOLEAN IsSataPortMultiplierPath(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  constexpr UINTN kPortMultiplierOffset = 6;
  constexpr UINT16 kNoPortMultiplier = 0xFFFF;
  const EFI_DEVICE_PATH_PROTOCOL *Sata = FindDevicePathNode(Path, MESSAGING_DEVICE_PATH, MSG_SATA_DP);
  // The field occupies bytes 6 and 7, so the node must be at least 8 bytes long.
  if (Sata == nullptr || DevicePathNodeLength(Sata) < kPortMultiplierOffset + sizeof(UINT16)) {
    return FALSE;
  }
  UINT16 Port = ReadUnaligned16(reinterpret_cast<const UINT8 *>(Sata) + kPortMultiplierOffset);
  return Port != kNoPortMultiplier ? TRUE : FALSE;
}

BOOLEAN IsLegacyBootPath(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  return Path != NULL && DevicePathType(Path) == BBS_DEVICE_PATH && DevicePathSubType(Path) == BBS_BBS_DP;
}

BOOLEAN IsNetworkDevicePath(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  if (Path == NULL || IsDevicePathEnd(Path)) {
    return FALSE;
  }
  // Last stays one node behind the walk and so ends on the node before the end. A path that closes
  // with MAC and IPv4 nodes gives TRUE; with a URI node after the IPv4 node it gives FALSE.
  const EFI_DEVICE_PATH_PROTOCOL *Last = Path;
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Path; !IsDevicePathEnd(Node); Node = NextDevicePathNode(Node)) {
    Last = Node;
  }
  return DevicePathType(Last) == MESSAGING_DEVICE_PATH &&
         (DevicePathSubType(Last) == MSG_IPv4_DP || DevicePathSubType(Last) == MSG_IPv6_DP);
}
