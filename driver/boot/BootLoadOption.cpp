#include "driver/boot/BootLoadOption.h"

#include "driver/boot/BitLockerBootMeasures.h"
#include "driver/boot/BootPlatformServices.h"
#include "driver/boot/LaunchParameter.h"
#include "driver/boot/MemoryTypeFeedback.h"
#include "driver/bootopt/BootOptionLookup.h"
#include "driver/bootopt/BootOrderPolicy.h"
#include "driver/bootopt/FreeBootOptionNumber.h"
#include "driver/bootopt/LoadOptionVariable.h"
#include "driver/bootopt/ShortFormPath.h"
#include "driver/devicepath/DevicePath.h"
#include "driver/devicepath/DevicePathNode.h"
#include "driver/firmware/StatusReport.h"
#include "driver/firmware/VariableReport.h"
#include "driver/lib/BdsCompiler.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"
#include "driver/settings/DynamicSettings.h"

BOOT_SECURITY_VIOLATION_HANDLER gBootSecurityViolationHandler;

// BootCurrent is volatile: it describes only the boot in progress.
static constexpr UINT32 BootCurrentAttributes = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

static VOID ClearConsole() {
  if (gST->ConOut != NULL) {
    (VOID) gST->ConOut->ClearScreen(gST->ConOut);  // screen output is best effort
  }
}

// EFI_NOT_FOUND (already gone) is the common answer; nothing acts on any other.
static VOID DeleteGlobalVariable(const CHAR16 *Name) {
  (VOID) gRT->SetVariable(Name, &gEfiGlobalVariableGuid, 0, 0, NULL);
}

// The number the option is stored under: its Boot#### when one holds it,
// else a new Boot#### under the lowest free number (not added to BootOrder).
BDS_NODISCARD static EFI_STATUS GetStoredOptionNumber(BDS_LOAD_OPTION *Option, UINT16 *StoredNumber) {
  UINTN Number = FindBootOptionNumber(Option);
  if (Number != LoadOptionNumberUnassigned) {
    *StoredNumber = static_cast<UINT16>(Number);
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = GetFreeBootOptionNumber(u"BootOrder", &Number);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINTN OwnNumber = Option->OptionNumber;
  Option->OptionNumber = Number;
  Status = LoadOptionToVariable(Option);
  Option->OptionNumber = OwnNumber;
  *StoredNumber = static_cast<UINT16>(Number);
  return Status;
}

static VOID EFIAPI IgnoreReadyToBoot(EFI_EVENT Event, VOID *Context) {}

// Files inside a firmware volume are the firmware's own applications, not a
// boot of the machine: they never signal ready-to-boot.
static VOID SignalReadyToBoot(const EFI_DEVICE_PATH_PROTOCOL *FilePath) {
  EFI_DEVICE_PATH_PROTOCOL *Copy = DuplicateDevicePath(FilePath);
  EFI_DEVICE_PATH_PROTOCOL *Remaining = Copy;
  EFI_HANDLE Volume = NULL;
  BOOLEAN InFirmwareVolume =
      Copy != NULL && !EFI_ERROR(gBS->LocateDevicePath(&gEfiFirmwareVolume2ProtocolGuid, &Remaining, &Volume));
  FreePool(Copy);
  if (InFirmwareVolume) {
    return;
  }
  if (gST->Hdr.Revision >= EFI_2_00_SYSTEM_TABLE_REVISION) {
    EFI_EVENT ReadyToBoot = NULL;
    if (!EFI_ERROR(gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, IgnoreReadyToBoot, NULL,
                                      &gEfiEventReadyToBootGuid, &ReadyToBoot))) {
      // The event was just made here.
      (VOID) gBS->SignalEvent(ReadyToBoot);
      (VOID) gBS->CloseEvent(ReadyToBoot);
    }
  }
  (VOID) ReportStatus(EFI_PROGRESS_CODE, BdsReadyToBootEvent, NULL);  // a report that cannot be sent changes nothing
}

// Reads the image through the load-file service and loads it. Returns the
// status for the entry; the error code is reported here.
BDS_NODISCARD static EFI_STATUS LoadBootImage(const BDS_LOAD_OPTION *Option, EFI_HANDLE *Image) {
  EFI_DEVICE_PATH_PROTOCOL *FullPath = DuplicateDevicePath(Option->FilePath);
  UINTN FileSize = 0;
  VOID *FileBuffer = GetLoadOptionBuffer(&FullPath, &FileSize);
  if (FileBuffer == NULL) {
    FreePool(FullPath);
    // A report that cannot be sent changes nothing.
    (VOID) ReportStatus(BdsMinorErrorCode, BdsBootOptionLoadError, NULL);
    return EFI_NOT_FOUND;
  }
  (VOID) ReportStatus(EFI_PROGRESS_CODE, BdsOsLoaderLoad, NULL);
  EFI_STATUS Status = gBS->LoadImage(TRUE, gImageHandle, FullPath, FileBuffer, FileSize, Image);
  FreePool(FileBuffer);
  FreePool(FullPath);
  if (EFI_ERROR(Status)) {
    if (Status == EFI_SECURITY_VIOLATION) {
      // The image was loaded but may not run; nothing will start it, so it
      // would stay loaded for the rest of the boot.
      if (*Image != NULL) {
        (VOID) gBS->UnloadImage(*Image);  // an image that stays loaded is never started
        *Image = NULL;
      }
      if (gBootSecurityViolationHandler != NULL) {
        gBootSecurityViolationHandler();
      }
    }
    (VOID)
        ReportStatus(BdsMinorErrorCode, BdsBootOptionLoadError, NULL);  // a report that cannot be sent changes nothing
  }
  return Status;
}

static VOID InvalidateBootLogo() {
  EFI_BOOT_LOGO_PROTOCOL *BootLogo = NULL;
  if (!EFI_ERROR(gBS->LocateProtocol(&gEfiBootLogoProtocolGuid, NULL, reinterpret_cast<VOID **>(&BootLogo)))) {
    (VOID) BootLogo->SetBootLogo(BootLogo, NULL, 0, 0, 0, 0);  // a logo left up is covered by the loader
  }
}

BDS_NODISCARD static EFI_STATUS StartBootImage(BDS_LOAD_OPTION *Option, EFI_HANDLE Image,
                                               const BITLOCKER_BOOT_STATE *BitLocker) {
  EFI_LOADED_IMAGE_PROTOCOL *LoadedImage = NULL;
  if (!EFI_ERROR(gBS->HandleProtocol(Image, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&LoadedImage)))) {
    LoadedImage->LoadOptionsSize = Option->OptionalDataSize;
    LoadedImage->LoadOptions = Option->OptionalData;
    SetLaunchParameter(LoadedImage);
    LoadedImage->ParentHandle = NULL;
  }
  // Without a watchdog the image simply runs unguarded.
  (VOID) gBS->SetWatchdogTimer(BootImageWatchdogSeconds, 0, 0, NULL);
  // A report that cannot be sent changes nothing.
  (VOID) ReportStatus(EFI_PROGRESS_CODE, BdsOsLoaderStart, NULL);
  EFI_STATUS Status = gBS->StartImage(Image, &Option->ExitDataSize, &Option->ExitData);
  RestoreBootMode(BitLocker);
  if (EFI_ERROR(Status)) {
    (VOID) ReportStatus(BdsMinorErrorCode, BdsBootOptionFailed, NULL);
  }
  (VOID) gBS->SetWatchdogTimer(0, 0, 0, NULL);  // without a watchdog the image simply runs unguarded
  InvalidateBootLogo();
  DeleteGlobalVariable(u"BootCurrent");
  return Status;
}

VOID StartLoadOption(BDS_LOAD_OPTION *Option) {
  if (Option == NULL) {
    return;
  }
  if (Option->FilePath == NULL) {
    Option->Status = EFI_INVALID_PARAMETER;
    return;
  }
  if (!IsBootOptionAllowed(Option)) {
    Option->Status = EFI_UNSUPPORTED;
    return;
  }
  UINT16 StoredNumber = 0;
  EFI_STATUS Status = GetStoredOptionNumber(Option, &StoredNumber);
  if (EFI_ERROR(Status)) {
    Option->Status = Status;
    return;
  }
  // BootNext is given one attempt, whatever its outcome.
  if (Option->IsBootNext) {
    DeleteGlobalVariable(u"BootNext");
  }
  // A failure is reported as a status code; the boot goes on without BootCurrent.
  (VOID) SetVariableAndReportOnError(u"BootCurrent", &gEfiGlobalVariableGuid, BootCurrentAttributes,
                                     sizeof(StoredNumber), &StoredNumber);
  SignalReadyToBoot(Option->FilePath);

  BOOLEAN Legacy = DevicePathType(Option->FilePath) == BBS_DEVICE_PATH;
  EFI_HANDLE Image = NULL;
  if (!Legacy) {
    Status = LoadBootImage(Option, &Image);
    if (EFI_ERROR(Status)) {
      Option->Status = Status;
      return;
    }
  }

  if ((Option->Attributes & LOAD_OPTION_CATEGORY) == LOAD_OPTION_CATEGORY_BOOT &&
      GetPlatformSettingBool(MemoryTypeInfoFeedbackToken)) {
    UpdateMemoryTypeInformation();
  }
  BITLOCKER_BOOT_STATE BitLocker;
  ApplyBitLockerBootMeasures(Option, &BitLocker);

  if (Legacy) {
    RestoreBootMode(&BitLocker);
    Option->Status = EFI_UNSUPPORTED;
    return;
  }
  Option->Status = StartBootImage(Option, Image, &BitLocker);
}

VOID BootLoadOption(BDS_LOAD_OPTION *Option) {
  if (Option == NULL) {
    return;
  }
  if (IsNetworkDevicePath(Option->FilePath)) {
    NETWORK_BOOT_PREPARE_PROTOCOL *Prepare = NULL;
    if (!EFI_ERROR(gBS->LocateProtocol(&NetworkBootPrepareProtocolGuid, NULL, reinterpret_cast<VOID **>(&Prepare)))) {
      (VOID) Prepare->Prepare();  // an unprepared network boot fails in LoadImage, which is checked
    }
    ClearConsole();
  }
  StartLoadOption(Option);
  ClearConsole();
}

VOID FreeLoadOptionExitData(BDS_LOAD_OPTION *Options, UINTN Count) {
  for (UINTN Index = 0; Options != NULL && Index < Count; Index++) {
    FreePool(Options[Index].ExitData);
    Options[Index].ExitData = NULL;
    Options[Index].ExitDataSize = 0;
  }
}
