#include "driver/bootopt/ShortFormPath.h"

#include "driver/boot/FileBuffer.h"
#include "driver/bootopt/DevicePathNode.h"
#include "driver/connect/ConnectController.h"
#include "driver/lib/PoolMemory.h"

VOID ExpandPartitionShortFormPath(EFI_DEVICE_PATH_PROTOCOL **Path) {
  // Stage not built yet: no partition is matched.
  FreePool(*Path);
  *Path = NULL;
}

VOID *GetLoadOptionBuffer(EFI_DEVICE_PATH_PROTOCOL **FilePath, UINTN *FileSize) {
  if (FileSize == NULL) {
    return NULL;
  }
  *FileSize = 0;
  if (FilePath == NULL || *FilePath == NULL) {
    return NULL;
  }
  ConnectDevicePath(*FilePath, NULL, FALSE);
  if (DevicePathType(*FilePath) == MEDIA_DEVICE_PATH && DevicePathSubType(*FilePath) == MEDIA_HARDDRIVE_DP) {
    ExpandPartitionShortFormPath(FilePath);
    if (*FilePath == NULL) {
      return NULL;
    }
  }
  // USB short forms, moved firmware volumes and the removable-media default
  // file are not expanded yet: such a path is read as it stands.
  VOID *Buffer = GetFileBufferByFilePath(*FilePath, FileSize, NULL);
  if (Buffer == NULL) {
    FreePool(*FilePath);
    *FilePath = NULL;
  }
  return Buffer;
}
