#include "driver/boot/DriverOptions.h"

#include "driver/boot/BootLoadOption.h"
#include "driver/connect/ConnectController.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"

static BOOLEAN IsDriverImage(EFI_HANDLE Image, EFI_LOADED_IMAGE_PROTOCOL **LoadedImage) {
  if (EFI_ERROR(gBS->HandleProtocol(Image, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(LoadedImage)))) {
    *LoadedImage = NULL;
    return FALSE;
  }
  return (*LoadedImage)->ImageCodeType == EfiBootServicesCode ||
         (*LoadedImage)->ImageCodeType == EfiRuntimeServicesCode;
}

static VOID StartDriverOption(BDS_LOAD_OPTION *Option) {
  // A path that cannot be connected fails in LoadImage below, which is checked.
  (VOID) ConnectDevicePath(Option->FilePath, NULL, FALSE);
  EFI_HANDLE Image = NULL;
  if (EFI_ERROR(gBS->LoadImage(FALSE, gImageHandle, Option->FilePath, NULL, 0, &Image))) {
    return;
  }
  EFI_LOADED_IMAGE_PROTOCOL *LoadedImage = NULL;
  if (!IsDriverImage(Image, &LoadedImage)) {
    (VOID) gBS->Exit(Image, EFI_INVALID_PARAMETER, 0, NULL);  // the image is unloaded by the firmware either way
    return;
  }
  LoadedImage->LoadOptionsSize = Option->OptionalDataSize;
  LoadedImage->LoadOptions = Option->OptionalData;
  // Without a watchdog the image simply runs unguarded.
  (VOID) gBS->SetWatchdogTimer(BootImageWatchdogSeconds, 0, 0, NULL);
  Option->Status = gBS->StartImage(Image, &Option->ExitDataSize, &Option->ExitData);
  (VOID) gBS->SetWatchdogTimer(0, 0, 0, NULL);  // without a watchdog the image simply runs unguarded
}

static VOID ReconnectEverything() {
  UINTN HandleCount = 0;
  EFI_HANDLE *Handles = NULL;
  if (!EFI_ERROR(gBS->LocateHandleBuffer(AllHandles, NULL, NULL, &HandleCount, &Handles))) {
    for (UINTN Index = 0; Index < HandleCount; Index++) {
      // A controller that stays connected is connected again below.
      (VOID) gBS->DisconnectController(Handles[Index], NULL, NULL);
    }
    FreePool(Handles);
  }
  ConnectAllControllers();
}

VOID LoadDriverOptions(BDS_LOAD_OPTION *Options, UINTN Count) {
  BOOLEAN Reconnect = FALSE;
  for (UINTN Index = 0; Options != NULL && Index < Count; Index++) {
    BDS_LOAD_OPTION *Option = &Options[Index];
    if ((Option->Attributes & LOAD_OPTION_ACTIVE) == 0) {
      continue;
    }
    if ((Option->Attributes & LOAD_OPTION_FORCE_RECONNECT) != 0) {
      Reconnect = TRUE;
    }
    StartDriverOption(Option);
  }
  if (Reconnect) {
    ReconnectEverything();
  }
}
