/*
 * Answers presence questions in two ways: by comparing an option's device path with the paths of
 * handles the firmware currently knows, and by searching lists reached through the platform's hook
 * table. Path nodes are compared as raw bytes, so they match only when identical. The hook queries
 * share one cached pointer, filled by the first query made while boot services are available and
 * kept, found or not, until it is cleared. A failed lookup or an absent list comes out as FALSE,
 * not as an error.
 */
#include "driver/bootopt/BootOptionRefreshPresence.h"

#include <qx/PlatformBdsHooks.h>
#include <uefi/Protocol/BlockIo.h>
#include <uefi/Protocol/LoadFile.h>
#include <uefi/Protocol/SimpleFileSystem.h>

#include "driver/bootopt/BootOptionAdmission.h"
#include "driver/devicepath/DevicePath.h"
#include "driver/devicepath/DevicePathNode.h"
#include "driver/lib/BaseMemory.h"
#include "driver/lib/BaseString.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"

// A list longer than this is taken as a loop that never returns to its head.
static constexpr UINTN MaximumPresenceRecords = 0x10000;

// Set after the first attempt even when it fails, so a missing table is not searched for on every
// query.
static BOOLEAN gPlatformHooksLookedUp;
static UINT8 *gPlatformHooks;

static const UINT8 *PlatformHooks() {
  // Without boot services no attempt is counted, and a later call can still do the lookup.
  if (!gPlatformHooksLookedUp && gBS != NULL) {
    VOID *Interface = NULL;
    if (!EFI_ERROR(gBS->LocateProtocol(&PlatformBdsHooksProtocolGuid, NULL, &Interface))) {
      gPlatformHooks = static_cast<UINT8 *>(Interface);
    }
    gPlatformHooksLookedUp = TRUE;
  }
  return gPlatformHooks;
}

// The end node is not counted, so a path made of an end node alone gives 0.
static UINTN NodeCount(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  UINTN Count = 0;
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Path; !IsDevicePathEndType(Node); Node = NextDevicePathNode(Node)) {
    Count++;
  }
  return Count;
}

// Does not stop at an end node, so Index must not exceed NodeCount(Path).
static const EFI_DEVICE_PATH_PROTOCOL *NodeAt(const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN Index) {
  while (Index-- > 0) {
    Path = NextDevicePathNode(Path);
  }
  return Path;
}

static BOOLEAN NodesMatchAt(const EFI_DEVICE_PATH_PROTOCOL *Inner, UINTN InnerCount,
                            const EFI_DEVICE_PATH_PROTOCOL *Outer) {
  for (UINTN Index = 0; Index < InnerCount; Index++) {
    UINTN Length = DevicePathNodeLength(Inner);
    // Lengths are compared first, so CompareMem never runs past the shorter of the two nodes.
    if (Length != DevicePathNodeLength(Outer) || CompareMem(Inner, Outer, Length) != 0) {
      return FALSE;
    }
    Inner = NextDevicePathNode(Inner);
    Outer = NextDevicePathNode(Outer);
  }
  return TRUE;
}

// TRUE when some handle carrying Protocol (and not Excluded) has a device
// path that, without its end node, starts Path.
static BOOLEAN HandlePathStartsPath(const EFI_GUID *Protocol, const EFI_GUID *Excluded, BOOLEAN OpenProtocol,
                                    const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN PathSize) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = NULL;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, Protocol, NULL, &Count, &Handles))) {
    return FALSE;
  }
  BOOLEAN Found = FALSE;
  // Found ends the loop instead of a return, so that the handle buffer is still freed below.
  for (UINTN Index = 0; Index < Count && !Found; Index++) {
    VOID *Interface = NULL;
    if (Excluded != NULL && !EFI_ERROR(gBS->HandleProtocol(Handles[Index], Excluded, &Interface))) {
      continue;
    }
    if (OpenProtocol && EFI_ERROR(gBS->HandleProtocol(Handles[Index], Protocol, &Interface))) {
      continue;
    }
    EFI_DEVICE_PATH_PROTOCOL *HandlePath = DevicePathFromHandle(Handles[Index]);
    UINTN HandleSize = GetDevicePathSize(HandlePath);
    // A size below one end node would make the subtraction below wrap round.
    if (HandleSize < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
      continue;
    }
    UINTN Prefix = HandleSize - sizeof(EFI_DEVICE_PATH_PROTOCOL);
    // A 30-byte handle path leaves a 26-byte prefix, and the option's path must have at least 26
    // bytes to be compared. The option's path may go on after the prefix, so a disk's handle also
    // matches an option naming a file on that disk.
    if (Prefix <= PathSize && CompareMem(HandlePath, Path, Prefix) == 0) {
      Found = TRUE;
    }
  }
  FreePool(Handles);
  return Found;
}

BOOLEAN IsDevicePathContained(const EFI_DEVICE_PATH_PROTOCOL *Inner, const EFI_DEVICE_PATH_PROTOCOL *Outer) {
  if (Inner == NULL || Outer == NULL) {
    return FALSE;
  }
  UINTN InnerCount = NodeCount(Inner);
  UINTN OuterCount = NodeCount(Outer);
  // Keeps the unsigned difference in the loop below from wrapping. With 5 outer and 3 inner nodes,
  // Start takes 0, 1 and 2. An Inner without nodes matches at once.
  if (OuterCount < InnerCount) {
    return FALSE;
  }
  for (UINTN Start = 0; Start <= OuterCount - InnerCount; Start++) {
    if (NodesMatchAt(Inner, InnerCount, NodeAt(Outer, Start))) {
      return TRUE;
    }
  }
  return FALSE;
}

BOOLEAN IsOptionDevicePresent(const BDS_LOAD_OPTION *Option) {
  if (Option == NULL || gBS == NULL) {
    return FALSE;
  }
  UINTN PathSize = GetDevicePathSize(Option->FilePath);
  if (PathSize == 0) {
    return FALSE;
  }
  // The tests stop at the first hit. The file-system pass leaves out handles with Block I/O
  // because the first pass has already compared them.
  return HandlePathStartsPath(&gEfiBlockIoProtocolGuid, NULL, TRUE, Option->FilePath, PathSize) ||
                 HandlePathStartsPath(&gEfiSimpleFileSystemProtocolGuid, &gEfiBlockIoProtocolGuid, FALSE,
                                      Option->FilePath, PathSize) ||
                 HandlePathStartsPath(&gEfiLoadFileProtocolGuid, NULL, FALSE, Option->FilePath, PathSize)
             ? TRUE
             : FALSE;
}

BOOLEAN IsPlatformPreservedOption(const BDS_LOAD_OPTION *Option) {
  if (Option == NULL || Option->Description == NULL || IsBbsBootOption(Option)) {
    return FALSE;
  }
  const UINT8 *Hooks = PlatformHooks();
  if (Hooks == NULL) {
    return FALSE;
  }
  const PLATFORM_PRESERVED_NAME_LIST *List = reinterpret_cast<const PLATFORM_PRESERVED_NAME_LIST *>(
      ReadUnaligned64(Hooks + PlatformBdsHooksPreservedNamesOffset));
  if (List == NULL || List->Names == NULL || List->Count == 0) {
    return FALSE;
  }
  for (UINTN Index = 0; Index < List->Count; Index++) {
    // The whole description must match, and empty entries in the name array are passed over.
    if (List->Names[Index] != NULL && StrCmp(List->Names[Index], Option->Description) == 0) {
      return TRUE;
    }
  }
  return FALSE;
}

BOOLEAN IsGroupDevicePresent(UINT64 Key) {
  const UINT8 *Hooks = PlatformHooks();
  if (Hooks == NULL) {
    return FALSE;
  }
  const UINT8 *Head =
      reinterpret_cast<const UINT8 *>(ReadUnaligned64(Hooks + PlatformBdsHooksDevicePresenceListOffset));
  if (Head == NULL) {
    return FALSE;
  }
  // Head is only an anchor and holds no record; in an empty list it links to itself and the loop
  // does not run.
  const UINT8 *Link = reinterpret_cast<const UINT8 *>(ReadUnaligned64(Head));
  for (UINTN Seen = 0; Link != NULL && Link != Head && Seen < MaximumPresenceRecords; Seen++) {
    const PLATFORM_DEVICE_PRESENCE_RECORD *Record = reinterpret_cast<const PLATFORM_DEVICE_PRESENCE_RECORD *>(Link);
    if (Record->Present && Record->GroupKey == Key) {
      return TRUE;
    }
    Link = static_cast<const UINT8 *>(Record->ForwardLink);
  }
  return FALSE;
}

UINT64 BootGroupKey(const BDS_LOAD_OPTION *Option) {
  // A NULL option gives 0, the same key as an option whose group bits are all clear.
  return Option != NULL ? (Option->GroupFlags & BOOT_GROUP_KEY_MASK) >> BOOT_GROUP_KEY_SHIFT : 0;
}

VOID ClearPlatformHooksLookup(VOID) {
  // Both must be reset: PlatformHooks stores the pointer only on success, so a failed new lookup
  // would otherwise return the old table.
  gPlatformHooksLookedUp = FALSE;
  gPlatformHooks = NULL;
}
