/*
 * Measures, checks, copies, joins and searches device paths, each one packed run of nodes. One
 * bounded walk, ValidDevicePathSize, yields both validity and length, and the copying, joining and
 * node-search routines rely on it before they use a path's bytes. AppendDevicePathNode and
 * FileDevicePath build a short temporary path, let AppendDevicePath do the join and then free it.
 * IsLegacyBootPath and IsNetworkDevicePath read the nodes without that check, so their callers
 * must pass a path already known to be valid.
 */
#include "driver/devicepath/DevicePath.h"

#include "driver/devicepath/DevicePathNode.h"
#include "driver/lib/BaseMemory.h"
#include "driver/lib/BaseString.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"
#include "driver/lib/SafeMath.h"

static constexpr UINTN EndNodeLength = sizeof(EFI_DEVICE_PATH_PROTOCOL);
// The empty path stands in when both inputs of a join are NULL. It is static storage, so it is
// duplicated and not returned directly: callers free what they receive.
static constexpr UINT8 EmptyPathBytes[EndNodeLength] = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0};

static const EFI_DEVICE_PATH_PROTOCOL *EmptyPath() {
  return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(EmptyPathBytes);
}

// The length test has to come first: with Length 5 the bytes tested would be the high byte of
// Length, which is 0, and a single name byte.
static BOOLEAN FilePathNodeEndsInNul(const UINT8 *Node, UINTN Length) {
  // The name needs room for at least its NUL character.
  return Length >= EndNodeLength + sizeof(CHAR16) && Node[Length - 2] == 0 && Node[Length - 1] == 0 ? TRUE : FALSE;
}

// The size of Path, end-of-path node included, when it is a valid path of at
// most MaxSize bytes (0: no limit); 0 when it is not. One walk answers both
// "is it valid" and "how long is it".
static UINTN ValidDevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN MaxSize) {
  // Rejecting 1 to 3 here also keeps MaxSize - EndNodeLength from wrapping in the loop.
  if (Path == NULL || (MaxSize > 0 && MaxSize < EndNodeLength)) {
    return 0;
  }
  if (MaxSize == 0) {
    MaxSize = MAX_UINTN;
  }
  // Each step keeps Total <= MaxSize - 4, so the next header is always in bounds.
  const auto *Bytes = reinterpret_cast<const UINT8 *>(Path);
  UINTN Total = 0;
  for (;;) {
    const auto *Node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Bytes + Total);
    UINTN Length = DevicePathNodeLength(Node);
    // Only 7F FF ends the walk. End-of-instance nodes are stepped over like other nodes, so the
    // size covers every instance of the path.
    if (IsDevicePathEnd(Node)) {
      return Length == EndNodeLength ? Total + EndNodeLength : 0;
    }
    // A Length of 0 would keep the walk on the same node forever.
    if (Length < EndNodeLength) {
      return 0;
    }
    UINTN Next = 0;
    // Room for an end node must remain after each node. With MaxSize 20, a first node of 16 bytes
    // passes and leaves 4, while one of 17 is rejected.
    if (!SafeAddUintn(Total, Length, &Next) || Next > MaxSize - EndNodeLength) {
      return 0;
    }
    // This test reads the last two bytes of the node, so it must follow the bounds check above.
    if (Node->Type == MEDIA_DEVICE_PATH && Node->SubType == MEDIA_FILEPATH_DP &&
        !FilePathNodeEndsInNul(Bytes + Total, Length)) {
      return 0;
    }
    Total = Next;
  }
}

BOOLEAN IsDevicePathValid(const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN MaxSize) {
  return ValidDevicePathSize(Path, MaxSize) != 0 ? TRUE : FALSE;
}

UINTN GetDevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *Path) { return ValidDevicePathSize(Path, 0); }

EFI_DEVICE_PATH_PROTOCOL *DuplicateDevicePath(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  UINTN Size = GetDevicePathSize(Path);
  if (Size == 0) {
    return NULL;
  }
  return static_cast<EFI_DEVICE_PATH_PROTOCOL *>(AllocateCopyPool(Size, Path));
}

EFI_DEVICE_PATH_PROTOCOL *AppendDevicePath(const EFI_DEVICE_PATH_PROTOCOL *First,
                                           const EFI_DEVICE_PATH_PROTOCOL *Second) {
  // NULL means nothing to join and is replaced by a default; a path that is present but invalid
  // has size 0 and fails the call.
  if (First == NULL) {
    return DuplicateDevicePath(Second != NULL ? Second : EmptyPath());
  }
  if (Second == NULL) {
    return DuplicateDevicePath(First);
  }
  UINTN FirstSize = GetDevicePathSize(First);
  UINTN SecondSize = GetDevicePathSize(Second);
  if (FirstSize == 0 || SecondSize == 0) {
    return NULL;
  }
  UINTN Size = 0;
  // A valid path is at least 4 bytes, so the subtraction cannot wrap. Sizes 24 and 10 give 24 + 6
  // = 30, since only one end node is kept.
  if (!SafeAddUintn(FirstSize, SecondSize - EndNodeLength, &Size)) {
    return NULL;
  }
  auto *Result = static_cast<UINT8 *>(AllocatePool(Size));
  if (Result == NULL) {
    return NULL;
  }
  CopyMem(Result, First, FirstSize);
  // This copy must come second, because it overwrites First's end node. With sizes 24 and 10 it
  // starts at byte 20 and ends at byte 30, closing the result with Second's end node.
  CopyMem(Result + FirstSize - EndNodeLength, Second, SecondSize);
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Result);
}

EFI_DEVICE_PATH_PROTOCOL *AppendDevicePathNode(const EFI_DEVICE_PATH_PROTOCOL *Path,
                                               const EFI_DEVICE_PATH_PROTOCOL *Node) {
  if (Node == NULL) {
    return DuplicateDevicePath(Path != NULL ? Path : EmptyPath());
  }
  UINTN NodeLength = DevicePathNodeLength(Node);
  // A Length below the header size is no node: closing it with an end node
  // would make a "path" whose walk leaves the temporary buffer.
  if (NodeLength < EndNodeLength) {
    return NULL;
  }
  // The node is wrapped as a path of its own so that AppendDevicePath can join it. NodeLength
  // comes from a 16-bit field, so the sum cannot overflow.
  auto *Single = static_cast<UINT8 *>(AllocatePool(NodeLength + EndNodeLength));
  if (Single == NULL) {
    return NULL;
  }
  CopyMem(Single, Node, NodeLength);
  SetDevicePathEndNode(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Single + NodeLength));
  const auto *SinglePath = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Single);
  // The check turns away a file-path node without its NUL. An end-of-path Node of Length 4 passes
  // but adds nothing, as its size is that of the empty path.
  EFI_DEVICE_PATH_PROTOCOL *Result =
      IsDevicePathValid(SinglePath, NodeLength + EndNodeLength) ? AppendDevicePath(Path, SinglePath) : NULL;
  FreePool(Single);
  return Result;
}

EFI_DEVICE_PATH_PROTOCOL *DevicePathFromHandle(EFI_HANDLE Handle) {
  if (gBS == NULL) {
    return NULL;
  }
  VOID *Interface = NULL;
  if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiDevicePathProtocolGuid, &Interface))) {
    return NULL;
  }
  return static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Interface);
}

EFI_DEVICE_PATH_PROTOCOL *FileDevicePath(EFI_HANDLE Device, const CHAR16 *FileName) {
  if (FileName == NULL) {
    return NULL;
  }
  UINTN NameSize = StrSize(FileName);
  UINTN NodeLength = EndNodeLength + NameSize;
  // Length is a 16-bit field and would be cut short. The longest name that fits is 32764
  // characters plus NUL: 65530 bytes, and 65534 with the header.
  if (NodeLength > MAX_UINT16) {
    return NULL;
  }
  auto *FilePath = static_cast<UINT8 *>(AllocatePool(NodeLength + EndNodeLength));
  if (FilePath == NULL) {
    return NULL;
  }
  auto *Node = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(FilePath);
  Node->Type = MEDIA_DEVICE_PATH;
  Node->SubType = MEDIA_FILEPATH_DP;
  SetDevicePathNodeLength(Node, NodeLength);
  CopyMem(FilePath + EndNodeLength, FileName, NameSize);
  SetDevicePathEndNode(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(FilePath + NodeLength));

  // A device without a path gives NULL here, and the join then returns a copy of the file path
  // alone.
  const EFI_DEVICE_PATH_PROTOCOL *DevicePath = Device != NULL ? DevicePathFromHandle(Device) : NULL;
  EFI_DEVICE_PATH_PROTOCOL *Result = AppendDevicePath(DevicePath, Node);
  FreePool(FilePath);
  return Result;
}

EFI_DEVICE_PATH_PROTOCOL *FindDevicePathNode(const EFI_DEVICE_PATH_PROTOCOL *Path, UINT8 Type, UINT8 SubType) {
  if (!IsDevicePathValid(Path, 0)) {
    return NULL;
  }
  // The validation above guarantees that an end-of-path node exists and that each step moves at
  // least 4 bytes. Nodes of later instances are searched too.
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Path; !IsDevicePathEnd(Node); Node = NextDevicePathNode(Node)) {
    if (Node->Type == Type && Node->SubType == SubType) {
      return const_cast<EFI_DEVICE_PATH_PROTOCOL *>(Node);
    }
  }
  return NULL;
}

BOOLEAN HasUsbNode(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  return FindDevicePathNode(Path, MESSAGING_DEVICE_PATH, MSG_USB_DP) != NULL ? TRUE : FALSE;
}

BOOLEAN HasWiFiNode(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  return FindDevicePathNode(Path, MESSAGING_DEVICE_PATH, MSG_WIFI_DP) != NULL ? TRUE : FALSE;
}

BOOLEAN IsSataPortMultiplierPath(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  constexpr UINTN PortMultiplierOffset = 6;
  constexpr UINT16 NoPortMultiplier = 0xFFFF;
  const EFI_DEVICE_PATH_PROTOCOL *Sata = FindDevicePathNode(Path, MESSAGING_DEVICE_PATH, MSG_SATA_DP);
  // Validation only promises a 4-byte header, so the node must be shown to reach byte 8 before the
  // field at bytes 6 and 7 is read.
  if (Sata == NULL || DevicePathNodeLength(Sata) < PortMultiplierOffset + sizeof(UINT16)) {
    return FALSE;
  }
  UINT16 Port = ReadUnaligned16(reinterpret_cast<const UINT8 *>(Sata) + PortMultiplierOffset);
  return Port != NoPortMultiplier ? TRUE : FALSE;
}

BOOLEAN IsLegacyBootPath(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  return Path != NULL && DevicePathType(Path) == BBS_DEVICE_PATH && DevicePathSubType(Path) == BBS_BBS_DP;
}

BOOLEAN IsNetworkDevicePath(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  if (Path == NULL || IsDevicePathEnd(Path)) {
    return FALSE;
  }
  // Last trails the walk by one node. MAC, IPv4, end gives TRUE, but a further node after IPv4
  // gives FALSE; in a multi-instance path the last instance decides.
  const EFI_DEVICE_PATH_PROTOCOL *Last = Path;
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Path; !IsDevicePathEnd(Node); Node = NextDevicePathNode(Node)) {
    Last = Node;
  }
  return DevicePathType(Last) == MESSAGING_DEVICE_PATH &&
         (DevicePathSubType(Last) == MSG_IPv4_DP || DevicePathSubType(Last) == MSG_IPv6_DP);
}
