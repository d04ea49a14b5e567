#include "driver/boot/FvApplication.h"

#include <uefi/Protocol/FirmwareVolume2.h>
#include <uefi/Protocol/LoadedImage.h>

#include "driver/boot/LaunchParameter.h"
#include "driver/devicepath/DevicePath.h"
#include "driver/lib/BaseMemory.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"

namespace {

BDS_NODISCARD EFI_STATUS ReadRawSectionFrom(EFI_HANDLE Volume, const EFI_GUID *FileGuid, VOID **Buffer, UINTN *Size) {
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv = NULL;
  if (Volume == NULL || EFI_ERROR(gBS->HandleProtocol(Volume, const_cast<EFI_GUID *>(&gEfiFirmwareVolume2ProtocolGuid),
                                                      reinterpret_cast<VOID **>(&Fv))) ||
      Fv == NULL) {
    return EFI_NOT_FOUND;
  }
  *Buffer = NULL;
  *Size = 0;
  UINT32 AuthenticationStatus = 0;
  return Fv->ReadSection(Fv, FileGuid, EFI_SECTION_RAW, 0, Buffer, Size, &AuthenticationStatus);
}

// The path of file FileGuid in the volume this driver was loaded from, or
// NULL. Caller frees.
EFI_DEVICE_PATH_PROTOCOL *ApplicationPath(const EFI_LOADED_IMAGE_PROTOCOL *Driver, const EFI_GUID *FileGuid) {
  EFI_DEVICE_PATH_PROTOCOL *VolumePath = DevicePathFromHandle(Driver->DeviceHandle);
  if (VolumePath == NULL) {
    return NULL;
  }
  MEDIA_FW_VOL_FILEPATH_DEVICE_PATH FileNode;
  FileNode.Header.Type = MEDIA_DEVICE_PATH;
  FileNode.Header.SubType = MEDIA_PIWG_FW_FILE_DP;
  FileNode.Header.Length[0] = sizeof(FileNode);
  FileNode.Header.Length[1] = 0;
  CopyGuid(&FileNode.FvFileName, FileGuid);
  return AppendDevicePathNode(VolumePath, &FileNode.Header);
}

// Loads FileGuid from the driver's own volume, hands it a copy of the load
// options (and the launch parameter when asked) and starts it.
BDS_NODISCARD EFI_STATUS LaunchFromOwnVolume(const EFI_GUID *FileGuid, const VOID *LoadOptions,
                                             UINT32 LoadOptionsSize, BOOLEAN WithLaunchParameter) {
  EFI_LOADED_IMAGE_PROTOCOL *Driver = NULL;
  EFI_STATUS Status =
      gBS->HandleProtocol(gImageHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Driver));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_DEVICE_PATH_PROTOCOL *Path = ApplicationPath(Driver, FileGuid);
  if (Path == NULL) {
    return EFI_NOT_FOUND;
  }
  EFI_HANDLE Image = NULL;
  Status = gBS->LoadImage(TRUE, gImageHandle, Path, NULL, 0, &Image);
  FreePool(Path);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  VOID *Options = NULL;
  if (LoadOptions != NULL && LoadOptionsSize != 0) {
    EFI_LOADED_IMAGE_PROTOCOL *Loaded = NULL;
    Status = gBS->HandleProtocol(Image, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Loaded));
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Options = AllocateCopyPool(LoadOptionsSize, LoadOptions);
    if (Options == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    Loaded->LoadOptions = Options;
    Loaded->LoadOptionsSize = LoadOptionsSize;
    if (WithLaunchParameter) {
      SetLaunchParameter(Loaded);
    }
  }
  Status = gBS->StartImage(Image, NULL, NULL);
  FreePool(Options);
  return Status;
}

}  // namespace

EFI_STATUS LaunchFvApplication(const EFI_GUID *FileGuid, const VOID *LoadOptions, UINT32 LoadOptionsSize) {
  if (FileGuid == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  return LaunchFromOwnVolume(FileGuid, LoadOptions, LoadOptionsSize, FALSE);
}

EFI_STATUS LaunchFirmwareMenu(const UINT16 *LaunchCode) {
  if (LaunchCode == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  return LaunchFromOwnVolume(&FirmwareMenuAppGuid, LaunchCode, sizeof(*LaunchCode), TRUE);
}

EFI_STATUS ReadFvRawSection(const EFI_GUID *FileGuid, VOID **Buffer, UINTN *Size) {
  if (FileGuid == NULL || Buffer == NULL || Size == NULL || gBS == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_LOADED_IMAGE_PROTOCOL *Image = NULL;
  EFI_HANDLE Own = NULL;
  if (!EFI_ERROR(gBS->HandleProtocol(gImageHandle, const_cast<EFI_GUID *>(&gEfiLoadedImageProtocolGuid),
                                     reinterpret_cast<VOID **>(&Image))) &&
      Image != NULL) {
    Own = Image->DeviceHandle;
  }
  if (!EFI_ERROR(ReadRawSectionFrom(Own, FileGuid, Buffer, Size))) {
    return EFI_SUCCESS;
  }
  EFI_HANDLE *Volumes = NULL;
  UINTN Count = 0;
  EFI_STATUS Status = gBS->LocateHandleBuffer(ByProtocol, const_cast<EFI_GUID *>(&gEfiFirmwareVolume2ProtocolGuid),
                                              NULL, &Count, &Volumes);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = EFI_NOT_FOUND;
  for (UINTN Index = 0; Index < Count && EFI_ERROR(Status); Index++) {
    if (Volumes[Index] != Own) {
      Status = ReadRawSectionFrom(Volumes[Index], FileGuid, Buffer, Size);
    }
  }
  FreePool(Volumes);
  return EFI_ERROR(Status) ? EFI_NOT_FOUND : EFI_SUCCESS;
}
