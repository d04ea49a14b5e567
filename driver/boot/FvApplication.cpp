#include "driver/boot/FvApplication.h"

#include <uefi/Protocol/FirmwareVolume2.h>
#include <uefi/Protocol/LoadedImage.h>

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

}  // namespace

EFI_STATUS LaunchFvApplication(const EFI_GUID *FileGuid, const VOID *LoadOptions, UINT32 LoadOptionsSize) {
  // Stage not built yet: no application is started.
  return EFI_NOT_FOUND;
}

EFI_STATUS LaunchFirmwareMenu(const UINT16 *LaunchCode) {
  if (LaunchCode == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // Stage not built yet: no application is started.
  return EFI_NOT_FOUND;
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
