/*
 * Starts applications and reads data files out of firmware volumes, found by file GUID. The handle
 * this driver was loaded from gives the volume: its device path plus a file node is what LoadImage
 * gets. Both launch functions share LaunchApplication, which goes from loading through setting the
 * options to StartImage, and differ in whether the launch code may be extended. Raw reads try the
 * same volume first and then search the others.
 */
#include "driver/boot/FvApplication.h"

#include <uefi/Protocol/FirmwareVolume2.h>
#include <uefi/Protocol/LoadedImage.h>

#include "driver/boot/LaunchParameter.h"
#include "driver/devicepath/DevicePath.h"
#include "driver/devicepath/DevicePathNode.h"
#include "driver/lib/BaseMemory.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"

// A firmware-file node and the end node behind it.
struct FV_FILE_NODE_AND_END {
  MEDIA_FW_VOL_FILEPATH_DEVICE_PATH File;
  EFI_DEVICE_PATH_PROTOCOL End;
};
// 20 bytes of file node (4 header, 16 GUID) and 4 of end node, with no padding between them.
static_assert(sizeof(FV_FILE_NODE_AND_END) == 24, "firmware-file node layout");

BDS_NODISCARD static EFI_STATUS OwnLoadedImage(EFI_LOADED_IMAGE_PROTOCOL **Image) {
  return gBS->HandleProtocol(gImageHandle, const_cast<EFI_GUID *>(&gEfiLoadedImageProtocolGuid),
                             reinterpret_cast<VOID **>(Image));
}

// The volume of this driver followed by the file node of FileGuid.
// Caller frees with FreePool.
static EFI_DEVICE_PATH_PROTOCOL *ApplicationPath(const EFI_LOADED_IMAGE_PROTOCOL *Own, const EFI_GUID *FileGuid) {
  FV_FILE_NODE_AND_END Node{};
  Node.File.Header.Type = MEDIA_DEVICE_PATH;
  Node.File.Header.SubType = MEDIA_PIWG_FW_FILE_DP;
  SetDevicePathNodeLength(&Node.File.Header, sizeof(Node.File));
  CopyGuid(&Node.File.FvFileName, FileGuid);
  SetDevicePathEndNode(&Node.End);
  return AppendDevicePathNode(DevicePathFromHandle(Own->DeviceHandle), &Node.File.Header);
}

// Loads and starts FileGuid; for the firmware menu, SubstituteLaunchParameter
// lets codes 0x00F0 and 0x0F11 carry SmmHandoffData.
BDS_NODISCARD static EFI_STATUS LaunchApplication(const EFI_GUID *FileGuid, const VOID *LoadOptions,
                                                  UINT32 LoadOptionsSize, BOOLEAN SubstituteLaunchParameter) {
  if (FileGuid == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_LOADED_IMAGE_PROTOCOL *Own = NULL;
  EFI_STATUS Status = OwnLoadedImage(&Own);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_DEVICE_PATH_PROTOCOL *Path = ApplicationPath(Own, FileGuid);
  if (Path == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_HANDLE Image = NULL;
  Status = gBS->LoadImage(TRUE, gImageHandle, Path, NULL, 0, &Image);
  // Freed before the status check so that both outcomes release it.
  FreePool(Path);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  VOID *OptionsCopy = NULL;
  if (LoadOptions != NULL && LoadOptionsSize != 0) {
    EFI_LOADED_IMAGE_PROTOCOL *Loaded = NULL;
    Status = gBS->HandleProtocol(Image, const_cast<EFI_GUID *>(&gEfiLoadedImageProtocolGuid),
                                 reinterpret_cast<VOID **>(&Loaded));
    if (!EFI_ERROR(Status)) {
      OptionsCopy = AllocateCopyPool(LoadOptionsSize, LoadOptions);
      if (OptionsCopy == NULL) {
        Status = EFI_OUT_OF_RESOURCES;
      }
    }
    if (EFI_ERROR(Status)) {
      // An image that is not started must not stay loaded.
      gBS->UnloadImage(Image);
      return Status;
    }
    // The application reads these once it runs, so they are set between LoadImage and StartImage.
    Loaded->LoadOptions = OptionsCopy;
    Loaded->LoadOptionsSize = LoadOptionsSize;
    // This can point LoadOptions at a global buffer; OptionsCopy still holds the pool address, so
    // the free below releases the right memory.
    if (SubstituteLaunchParameter) {
      SetLaunchParameter(Loaded);
    }
  }
  // Returns when the application does, so the copy can be freed afterwards. Loaded is not used
  // past here, since an application's image is unloaded when it exits.
  Status = gBS->StartImage(Image, NULL, NULL);
  if (OptionsCopy != NULL) {
    FreePool(OptionsCopy);
  }
  return Status;
}

BDS_NODISCARD static EFI_STATUS ReadRawSectionFrom(EFI_HANDLE Volume, const EFI_GUID *FileGuid, VOID **Buffer,
                                                   UINTN *Size) {
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv = NULL;
  if (Volume == NULL ||
      EFI_ERROR(gBS->HandleProtocol(Volume, const_cast<EFI_GUID *>(&gEfiFirmwareVolume2ProtocolGuid),
                                    reinterpret_cast<VOID **>(&Fv))) ||
      Fv == NULL) {
    return EFI_NOT_FOUND;
  }
  *Buffer = NULL;
  *Size = 0;
  UINT32 AuthenticationStatus = 0;
  // With *Buffer NULL, ReadSection allocates a pool buffer that fits the section and returns its
  // address and size.
  return Fv->ReadSection(Fv, FileGuid, EFI_SECTION_RAW, 0, Buffer, Size, &AuthenticationStatus);
}

EFI_STATUS LaunchFvApplication(const EFI_GUID *FileGuid, const VOID *LoadOptions, UINT32 LoadOptionsSize) {
  return LaunchApplication(FileGuid, LoadOptions, LoadOptionsSize, FALSE);
}

EFI_STATUS LaunchFirmwareMenu(const UINT16 *LaunchCode) {
  if (LaunchCode == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // The size must stay two bytes: SetLaunchParameter ignores options of any other length.
  return LaunchApplication(&FirmwareMenuAppGuid, LaunchCode, sizeof(UINT16), TRUE);
}

EFI_STATUS ReadFvRawSection(const EFI_GUID *FileGuid, VOID **Buffer, UINTN *Size) {
  if (FileGuid == NULL || Buffer == NULL || Size == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_LOADED_IMAGE_PROTOCOL *Own = NULL;
  // A failed lookup gives a NULL volume, which ReadRawSectionFrom reports as not found, so the
  // search below still runs and leaves out no volume.
  EFI_HANDLE OwnVolume = EFI_ERROR(OwnLoadedImage(&Own)) || Own == NULL ? NULL : Own->DeviceHandle;
  if (!EFI_ERROR(ReadRawSectionFrom(OwnVolume, FileGuid, Buffer, Size))) {
    return EFI_SUCCESS;
  }
  UINTN Count = 0;
  EFI_HANDLE *Volumes = NULL;
  EFI_STATUS Status = gBS->LocateHandleBuffer(ByProtocol, const_cast<EFI_GUID *>(&gEfiFirmwareVolume2ProtocolGuid),
                                              NULL, &Count, &Volumes);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Replaces the success of the handle search; errors from single volumes are not passed on, and
  // the caller gets EFI_NOT_FOUND if none delivers.
  Status = EFI_NOT_FOUND;
  for (UINTN Index = 0; Index < Count; ++Index) {
    if (Volumes[Index] != OwnVolume && !EFI_ERROR(ReadRawSectionFrom(Volumes[Index], FileGuid, Buffer, Size))) {
      Status = EFI_SUCCESS;
      break;
    }
  }
  // LocateHandleBuffer allocates the handle array for the caller to free.
  FreePool(Volumes);
  return Status;
}
