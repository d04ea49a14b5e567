#include "driver/bootopt/ShortFormPath.h"

#include "driver/bootopt/DefaultBootFile.h"
#include "driver/bootopt/FileBuffer.h"
#include "driver/bootopt/FvFilePath.h"
#include "driver/bootopt/PartitionShortForm.h"
#include "driver/bootopt/UsbShortForm.h"
#include "driver/connect/ConnectController.h"
#include "driver/devicepath/DevicePath.h"
#include "driver/devicepath/DevicePathNode.h"
#include "driver/lib/PoolMemory.h"

// Tries every USB device matching the short form's USB node: the device's
// path followed by the nodes after the USB node. Returns the first file
// found and puts the candidate it came from in *Used (the last candidate
// tried when none gave a file; NULL when there was none).
static VOID *ReadFromUsbDevices(const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN PrefixSize,
                                const EFI_DEVICE_PATH_PROTOCOL *Rest, UINTN *FileSize,
                                EFI_DEVICE_PATH_PROTOCOL **Used) {
  UINTN Count = 0;
  EFI_HANDLE *Devices = FindUsbDevices(Path, PrefixSize, &Count);
  VOID *Buffer = NULL;
  for (UINTN Index = 0; Index < Count && Buffer == NULL; Index++) {
    EFI_DEVICE_PATH_PROTOCOL *DevicePath = DevicePathFromHandle(Devices[Index]);
    EFI_DEVICE_PATH_PROTOCOL *Candidate = DevicePath != NULL ? AppendDevicePath(DevicePath, Rest) : NULL;
    if (Candidate == NULL) {
      continue;
    }
    FreePool(*Used);
    // The candidate is a full path, so its own expansion cannot recurse
    // further into a USB short form.
    Buffer = GetLoadOptionBuffer(&Candidate, FileSize);
    *Used = Candidate;
  }
  FreePool(Devices);
  return Buffer;
}

// The first USB class or WWID node of Path, or NULL.
static const EFI_DEVICE_PATH_PROTOCOL *FindUsbShortFormNode(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Path; !IsDevicePathEnd(Node); Node = NextDevicePathNode(Node)) {
    if (IsUsbShortFormNode(Node)) {
      return Node;
    }
  }
  return NULL;
}

VOID *GetLoadOptionBuffer(EFI_DEVICE_PATH_PROTOCOL **FilePath, UINTN *FileSize) {
  if (FileSize == NULL) {
    return NULL;
  }
  *FileSize = 0;
  if (FilePath == NULL || *FilePath == NULL) {
    return NULL;
  }
  // Whatever could not be connected shows as no file below.
  (VOID) ConnectDevicePath(*FilePath, NULL, FALSE);

  VOID *Buffer = NULL;
  if (IsPartitionShortForm(*FilePath)) {
    ExpandPartitionShortFormPath(FilePath);
    if (*FilePath == NULL) {
      return NULL;
    }
  } else if (const EFI_DEVICE_PATH_PROTOCOL *UsbNode = FindUsbShortFormNode(*FilePath)) {
    const UINTN PrefixSize =
        static_cast<UINTN>(reinterpret_cast<const UINT8 *>(UsbNode) - reinterpret_cast<const UINT8 *>(*FilePath));
    const EFI_DEVICE_PATH_PROTOCOL *Rest = NextDevicePathNode(UsbNode);
    EFI_DEVICE_PATH_PROTOCOL *Used = NULL;
    Buffer = ReadFromUsbDevices(*FilePath, PrefixSize, Rest, FileSize, &Used);
    if (Buffer == NULL && PrefixSize == 0 && !EFI_ERROR(ConnectUsbShortFormPath(UsbNode))) {
      Buffer = ReadFromUsbDevices(*FilePath, PrefixSize, Rest, FileSize, &Used);
    }
    FreePool(*FilePath);
    *FilePath = Used;
    if (Buffer == NULL) {
      if (*FilePath != NULL) {
        FreePool(*FilePath);
        *FilePath = NULL;
      }
      return NULL;
    }
  }

  if (IsFvFilePath(*FilePath)) {
    AdjustFvFilePath(FilePath);
    if (*FilePath == NULL) {
      FreePool(Buffer);
      return NULL;
    }
  }
  if (Buffer != NULL) {
    return Buffer;
  }
  Buffer = GetFileBufferByFilePath(*FilePath, FileSize, NULL);
  if (Buffer != NULL) {
    return Buffer;
  }

  // A path that names only a device boots its default boot file.
  EFI_HANDLE FileSystem = FindDefaultBootFileSystem(*FilePath);
  FreePool(*FilePath);
  *FilePath = NULL;
  if (FileSystem == NULL) {
    return NULL;
  }
  *FilePath = FileDevicePath(FileSystem, DefaultBootFileName);
  if (*FilePath == NULL) {
    return NULL;
  }
  Buffer = GetFileBufferByFilePath(*FilePath, FileSize, NULL);
  if (Buffer == NULL) {
    FreePool(*FilePath);
    *FilePath = NULL;
  }
  return Buffer;
}
