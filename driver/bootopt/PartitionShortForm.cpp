/*
 * Turns a device path that begins with a bare hard drive node into the full path of that
 * partition. ExpandPartitionShortFormPath first tries the partitions remembered in the HDDP
 * variable, then connects all controllers and searches the Block I/O handles, and puts what it
 * found at the front of the variable. ExpandFromHddpCache consults the variable alone, without
 * connecting or writing anything. Both take over the caller's path: it is freed and replaced by
 * the full path, or by NULL when none is had.
 */
#include "driver/bootopt/PartitionShortForm.h"

#include <uefi/Protocol/BlockIo.h>

#include "driver/connect/ConnectController.h"
#include "driver/connect/ConsoleVariables.h"
#include "driver/devicepath/DevicePath.h"
#include "driver/devicepath/DevicePathInstance.h"
#include "driver/devicepath/DevicePathNode.h"
#include "driver/lib/BaseMemory.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"
#include "driver/lib/VariableRead.h"

static constexpr CHAR16 HddpName[] = u"HDDP";
// Both writes use the attributes of a new cache: a store refuses a write that
// changes a variable's attributes, which would lose every reordering.
static constexpr UINT32 HddpAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// Layout of the hard drive node: 24 bytes of header, partition number, start and size, a 16-byte
// signature, then one byte each for partition format and signature type, 24 + 16 + 2 = 42.
static constexpr UINTN HardDriveNodeSize = 42;
static constexpr UINTN SignatureOffset = 24;
static constexpr UINTN MbrTypeOffset = 40;
static constexpr UINTN SignatureTypeOffset = 41;
static constexpr UINT8 SignatureTypeMbr = 1;
static constexpr UINT8 SignatureTypeGuid = 2;

// The length test is what allows MatchPartitionNode to read the node up to offset 41.
static BOOLEAN IsHardDriveNode(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return DevicePathType(Node) == MEDIA_DEVICE_PATH && DevicePathSubType(Node) == MEDIA_HARDDRIVE_DP &&
         DevicePathNodeLength(Node) >= HardDriveNodeSize;
}

// "HDDP" as a valid multi-instance path, or NULL. An invalid value is
// deleted.
static EFI_DEVICE_PATH_PROTOCOL *ReadHddp() {
  VOID *Value = NULL;
  UINTN Size = 0;
  if (EFI_ERROR(ReadVariable(HddpName, &HdBootDevicePathVariableGuid, &Value, &Size))) {
    return NULL;
  }
  auto *Cache = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Value);
  // The sizes must agree too, so a valid path followed by stray bytes is rejected.
  if (!IsDevicePathValid(Cache, Size) || GetDevicePathSize(Cache) != Size) {
    FreePool(Value);
    // The cache is only a shortcut: without it the disks are searched.
    (VOID) gRT->SetVariable(HddpName, &HdBootDevicePathVariableGuid, 0, 0, NULL);
    return NULL;
  }
  return Cache;
}

static VOID WriteHddp(EFI_DEVICE_PATH_PROTOCOL *Cache) {
  // A failed write only costs the cache hit at the next boot.
  // The cache is only a shortcut: without it the disks are searched.
  (VOID) gRT->SetVariable(HddpName, &HdBootDevicePathVariableGuid, HddpAttributes, GetDevicePathSize(Cache), Cache);
}

// Cache with Instance in front: the instances matching it are dropped first
// (always, or only when Instance is already one of them). NULL when memory
// runs out. Caller frees.
static EFI_DEVICE_PATH_PROTOCOL *PutFirst(const EFI_DEVICE_PATH_PROTOCOL *Cache,
                                          const EFI_DEVICE_PATH_PROTOCOL *Instance, BOOLEAN OnlyWhenCached) {
  EFI_DEVICE_PATH_PROTOCOL *Rest = NULL;
  if (Cache != NULL) {
    // A cache of A, B, C with Instance B becomes B, A, C. Without a cache the result is Instance
    // alone.
    Rest = !OnlyWhenCached || IsDevicePathInstance(Cache, Instance) ? RemoveMatchingInstances(Cache, Instance)
                                                                    : DuplicateDevicePath(Cache);
  }
  EFI_DEVICE_PATH_PROTOCOL *Result =
      Rest != NULL ? AppendDevicePathInstance(Instance, Rest) : DuplicateDevicePath(Instance);
  FreePool(Rest);
  return Result;
}

// Cuts a multi-instance path after its MaxInstances-th instance.
static VOID KeepFirstInstances(EFI_DEVICE_PATH_PROTOCOL *Path, UINTN MaxInstances) {
  UINTN Seen = 0;
  for (EFI_DEVICE_PATH_PROTOCOL *Node = Path; !IsDevicePathEnd(Node); Node = NextDevicePathNode(Node)) {
    // With MaxInstances 2 and instances A, B, C, the node between B and C becomes the end of the
    // path. The buffer is not shrunk, but GetDevicePathSize then counts A and B only. A path of
    // two instances has one separator and stays as it is.
    if (IsDevicePathEndInstance(Node) && ++Seen == MaxInstances) {
      SetDevicePathEndNode(Node);
      return;
    }
  }
}

// The cached instance matching HardDriveNode that can be connected, or
// NULL; *Index receives its position. Caller frees.
static EFI_DEVICE_PATH_PROTOCOL *FindCachedPartition(EFI_DEVICE_PATH_PROTOCOL *Cache,
                                                     const EFI_DEVICE_PATH_PROTOCOL *HardDriveNode, BOOLEAN Connect,
                                                     UINTN *Index) {
  EFI_DEVICE_PATH_PROTOCOL *Cursor = Cache;
  UINTN Skipped = 0;
  for (UINTN Copied = 0;; Copied++) {
    EFI_DEVICE_PATH_PROTOCOL *Instance = NextDevicePathInstanceCopy(&Cursor, NULL, &Skipped);
    if (Instance == NULL) {
      break;
    }
    // Position counts instances passed over as well as those copied, so 0 stands for the front of
    // the cache.
    const UINTN Position = Copied + Skipped;
    // Connecting is tried only on a match, and a match that fails to connect does not end the
    // search: a later instance may still serve.
    if (MatchPartitionNode(Instance, HardDriveNode) &&
        (!Connect || !EFI_ERROR(ConnectDevicePath(Instance, NULL, FALSE)))) {
      *Index = Position;
      return Instance;
    }
    FreePool(Instance);
  }
  return NULL;
}

// The Block I/O device path matching HardDriveNode, or NULL. Caller frees.
static EFI_DEVICE_PATH_PROTOCOL *SearchPartition(const EFI_DEVICE_PATH_PROTOCOL *HardDriveNode) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = NULL;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiBlockIoProtocolGuid, NULL, &Count, &Handles))) {
    return NULL;
  }
  EFI_DEVICE_PATH_PROTOCOL *Found = NULL;
  for (UINTN Index = 0; Index < Count && Found == NULL; Index++) {
    EFI_DEVICE_PATH_PROTOCOL *Path = DevicePathFromHandle(Handles[Index]);
    if (Path != NULL && MatchPartitionNode(Path, HardDriveNode)) {
      // The handle's path belongs to its protocol, so the caller gets a copy it can free.
      Found = DuplicateDevicePath(Path);
    }
  }
  FreePool(Handles);
  return Found;
}

static VOID ReplacePath(EFI_DEVICE_PATH_PROTOCOL **Path, EFI_DEVICE_PATH_PROTOCOL *Partition,
                        const EFI_DEVICE_PATH_PROTOCOL *Tail) {
  // Tail, when not NULL, points into *Path, so the new path is built before the old one is freed.
  EFI_DEVICE_PATH_PROTOCOL *Result = Partition != NULL ? AppendDevicePath(Partition, Tail) : NULL;
  FreePool(*Path);
  *Path = Result;
}

BOOLEAN IsPartitionShortForm(const EFI_DEVICE_PATH_PROTOCOL *Path) { return Path != NULL && IsHardDriveNode(Path); }

// Looks at type and subtype only; unlike IsPartitionShortForm it also accepts a node shorter than
// 42 bytes.
BOOLEAN IsHardDriveShortForm(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  return Path != NULL && IsDevicePathNodeType(Path, MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP) ? TRUE : FALSE;
}

BOOLEAN MatchPartitionNode(const EFI_DEVICE_PATH_PROTOCOL *Path, const EFI_DEVICE_PATH_PROTOCOL *HardDriveNode) {
  if (Path == NULL || HardDriveNode == NULL || !IsHardDriveNode(HardDriveNode)) {
    return FALSE;
  }
  const EFI_DEVICE_PATH_PROTOCOL *Node = Path;
  while (!IsDevicePathEnd(Node) && !IsHardDriveNode(Node)) {
    Node = NextDevicePathNode(Node);
  }
  if (IsDevicePathEnd(Node)) {
    return FALSE;
  }
  const auto *Found = reinterpret_cast<const UINT8 *>(Node);
  const auto *Wanted = reinterpret_cast<const UINT8 *>(HardDriveNode);
  if (Found[MbrTypeOffset] != Wanted[MbrTypeOffset] || Found[SignatureTypeOffset] != Wanted[SignatureTypeOffset]) {
    return FALSE;
  }
  switch (Wanted[SignatureTypeOffset]) {
    case SignatureTypeMbr:
      // An MBR signature has 32 bits; the other 12 bytes of the field are not compared.
      return CompareMem(Found + SignatureOffset, Wanted + SignatureOffset, 4) == 0;
    case SignatureTypeGuid:
      return CompareMem(Found + SignatureOffset, Wanted + SignatureOffset, 16) == 0;
    default:
      // Any other signature type matches nothing, even when both nodes carry the same one.
      return FALSE;
  }
}

VOID ExpandPartitionShortFormPath(EFI_DEVICE_PATH_PROTOCOL **Path) {
  if (Path == NULL || *Path == NULL) {
    return;
  }
  // A path that is no short form is freed too, so a caller must test for the short form before
  // handing over a path it wants to keep.
  if (!IsPartitionShortForm(*Path)) {
    FreePool(*Path);
    *Path = NULL;
    return;
  }
  const EFI_DEVICE_PATH_PROTOCOL *HardDrive = *Path;
  const EFI_DEVICE_PATH_PROTOCOL *Tail = NextDevicePathNode(HardDrive);
  EFI_DEVICE_PATH_PROTOCOL *Cache = ReadHddp();

  UINTN Position = 0;
  EFI_DEVICE_PATH_PROTOCOL *Partition = Cache != NULL ? FindCachedPartition(Cache, HardDrive, TRUE, &Position) : NULL;
  if (Partition != NULL) {
    // A hit at position 0 is already in front, so the variable is not rewritten.
    if (Position != 0) {
      EFI_DEVICE_PATH_PROTOCOL *Reordered = PutFirst(Cache, Partition, FALSE);
      if (Reordered != NULL) {
        WriteHddp(Reordered);
        FreePool(Reordered);
      }
    }
  } else {
    // A partition has a Block I/O handle only once its drivers are connected, so this must come
    // before the search.
    ConnectAllControllers();
    Partition = SearchPartition(HardDrive);
    if (Partition != NULL) {
      EFI_DEVICE_PATH_PROTOCOL *Updated = PutFirst(Cache, Partition, TRUE);
      if (Updated != NULL) {
        // A new partition makes the list one longer, so it is cut to the limit before the write.
        KeepFirstInstances(Updated, HddpMaxInstances);
        WriteHddp(Updated);
        FreePool(Updated);
      }
    }
  }

  ReplacePath(Path, Partition, Tail);
  FreePool(Partition);
  FreePool(Cache);
}

VOID ExpandFromHddpCache(EFI_DEVICE_PATH_PROTOCOL **Path) {
  if (Path == NULL || *Path == NULL) {
    return;
  }
  UINTN Size = 0;
  auto *Cache =
      static_cast<EFI_DEVICE_PATH_PROTOCOL *>(GetVariableAndSize(HddpName, &HdBootDevicePathVariableGuid, &Size));
  EFI_DEVICE_PATH_PROTOCOL *Partition = NULL;
  UINTN Position = 0;
  // An invalid value is merely ignored here, whereas ReadHddp deletes it.
  if (Cache != NULL && IsPartitionShortForm(*Path) && IsDevicePathValid(Cache, Size)) {
    Partition = FindCachedPartition(Cache, *Path, FALSE, &Position);
  }
  ReplacePath(Path, Partition, Partition != NULL ? NextDevicePathNode(*Path) : NULL);
  FreePool(Partition);
  FreePool(Cache);
}
