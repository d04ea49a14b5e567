/*
 * Joins and splits paths that hold several instances. Joining turns the first path's end node into
 * a separator; splitting copies one instance at a time and moves the caller's cursor past it.
 * NextDevicePathInstanceCopy drives the splitting and uses the reported size to tell a failed
 * allocation from an invalid path.
 */
#include "driver/devicepath/DevicePathInstance.h"

#include "driver/devicepath/DevicePath.h"
#include "driver/devicepath/DevicePathNode.h"
#include "driver/lib/BaseMemory.h"
#include "driver/lib/PoolMemory.h"
#include "driver/lib/SafeMath.h"

EFI_DEVICE_PATH_PROTOCOL *AppendDevicePathInstance(const EFI_DEVICE_PATH_PROTOCOL *Path,
                                                   const EFI_DEVICE_PATH_PROTOCOL *Instance) {
  if (Path == NULL) {
    return DuplicateDevicePath(Instance);
  }
  if (Instance == NULL) {
    return NULL;
  }
  UINTN PathSize = GetDevicePathSize(Path);
  UINTN InstanceSize = GetDevicePathSize(Instance);
  UINTN Size = 0;
  // Both end nodes are kept, so the sizes add up in full: 20 and 12 give 32.
  if (PathSize == 0 || InstanceSize == 0 || !SafeAddUintn(PathSize, InstanceSize, &Size)) {
    return NULL;
  }
  auto *Result = static_cast<UINT8 *>(AllocatePool(Size));
  if (Result == NULL) {
    return NULL;
  }
  CopyMem(Result, Path, PathSize);
  // Only the SubType changes, since the Length of 4 already fits a separator. For a 20-byte path
  // this is byte 17.
  reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Result + PathSize - sizeof(EFI_DEVICE_PATH_PROTOCOL))->SubType =
      END_INSTANCE_DEVICE_PATH_SUBTYPE;
  CopyMem(Result + PathSize, Instance, InstanceSize);
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Result);
}

EFI_DEVICE_PATH_PROTOCOL *GetNextDevicePathInstance(EFI_DEVICE_PATH_PROTOCOL **Path, UINTN *Size) {
  if (Path == NULL || *Path == NULL) {
    if (Size != NULL) {
      *Size = 0;
    }
    return NULL;
  }
  if (Size == NULL || !IsDevicePathValid(*Path, 0)) {
    return NULL;
  }

  EFI_DEVICE_PATH_PROTOCOL *Node = *Path;
  // Validation guarantees an end-of-path node, so the loop stops even when there is no separator.
  while (!IsDevicePathEnd(Node) && !IsDevicePathEndInstance(Node)) {
    Node = NextDevicePathNode(Node);
  }
  BOOLEAN LastInstance = IsDevicePathEnd(Node);
  UINTN EndOffset = static_cast<UINTN>(reinterpret_cast<UINT8 *>(Node) - reinterpret_cast<UINT8 *>(*Path));
  // The closing node counts as part of the instance: 16 bytes of nodes and a 4-byte end node give
  // EndOffset 16 and InstanceSize 20.
  UINTN InstanceSize = EndOffset + DevicePathNodeLength(Node);

  // Only the copy is closed with an end-of-path node, so the source stays
  // untouched even for a moment. A longer end-of-instance node still becomes a
  // proper 4-byte end node, keeping the copy valid.
  auto *Instance = static_cast<UINT8 *>(AllocateCopyPool(InstanceSize, *Path));
  if (Instance != NULL) {
    SetDevicePathEndNode(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Instance + EndOffset));
  }
  *Size = InstanceSize;
  *Path = LastInstance ? NULL : NextDevicePathNode(Node);
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Instance);
}

EFI_DEVICE_PATH_PROTOCOL *NextDevicePathInstanceCopy(EFI_DEVICE_PATH_PROTOCOL **Cursor, UINTN *Size, UINTN *Skipped) {
  while (Cursor != NULL && *Cursor != NULL) {
    UINTN InstanceSize = 0;
    EFI_DEVICE_PATH_PROTOCOL *Instance = GetNextDevicePathInstance(Cursor, &InstanceSize);
    if (Instance != NULL) {
      if (Size != NULL) {
        *Size = InstanceSize;
      }
      return Instance;
    }
    // A failed copy still reports at least 4 bytes and advances the cursor. On an invalid path
    // both stay unchanged, so going on would loop forever.
    if (InstanceSize == 0) {
      return NULL;  // not a valid path: no further instance can be found
    }
    if (Skipped != NULL) {
      (*Skipped)++;
    }
  }
  return NULL;
}
