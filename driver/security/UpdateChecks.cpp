#include "driver/security/UpdateChecks.h"

#include <qx/FirmwareUpdate.h>
#include <qx/PlatformInitServices.h>

#include "driver/boot/FvApplication.h"
#include "driver/firmware/FirmwareContext.h"
#include "driver/firmware/StatusReport.h"
#include "driver/lib/BaseMemory.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"
#include "driver/lib/ProtocolLookup.h"
#include "driver/platform/PlatformQueries.h"
#include "driver/platform/VersionMismatchNotice.h"
#include "driver/settings/PlatformSettings.h"
#include "driver/settings/PlatformVariables.h"
#include "driver/ui/DialogScope.h"
#include "driver/ui/ManufacturingMode.h"
#include "driver/ui/SmmUpdateRecord.h"

// Update states: the first UINT32 of the update record.
static constexpr UINT32 UpdateStateNormal = 0x64;
static constexpr UINT32 UpdateStateRecovery = 0x68;
static constexpr UINT32 UpdateStateResume = 0x6A;

// BiosUpdateCmdSts values.
static constexpr UINT8 UpdateCommandScheduled = 1;
static constexpr UINT32 UpdateCommandStatusSix = 6;

EFI_STATUS StartUpdateApplication(UINT8 Code) {
  UINT8 Options[FirmwareUpdateLoadOptionsSize] = {};
  Options[0] = Code;
  return LaunchFvApplication(&FirmwareUpdateAppGuid, Options, sizeof(Options));
}

// The application's own status is its business; the boot goes on.
static VOID EFIAPI LaunchScheduledUpdate(EFI_EVENT Event, VOID *Context) {
  (VOID) StartUpdateApplication(UpdateCodeScheduled);
}

static VOID EFIAPI LaunchStatusSixUpdate(EFI_EVENT Event, VOID *Context) {
  (VOID) StartUpdateApplication(UpdateCodeStatusSix);
}

EFI_STATUS LaunchWhenUpdateReady(EFI_EVENT_NOTIFY LaunchFunction) {
  if (LaunchFunction == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  VOID *Closed = NULL;
  if (!EFI_ERROR(gBS->LocateProtocol(&HotKeyWindowClosedProtocolGuid, NULL, &Closed))) {
    LaunchFunction(NULL, NULL);
    return EFI_SUCCESS;
  }
  return CreateProtocolNotifyEvent(&HotKeyWindowClosedProtocolGuid, LaunchFunction, NULL, NULL);
}

// The version record whose pointer the service left at Offset of Buffer, or
// NULL. A pointer into the buffer itself must leave room for the whole
// record inside it; other pointers are the service's own memory.
static const UINT8 *VersionRecordAt(const UINT8 *Buffer, UINTN Offset) {
  UINTN Address = static_cast<UINTN>(ReadUnaligned64(Buffer + Offset));
  UINTN Start = reinterpret_cast<UINTN>(Buffer);
  if (Address == 0 || Address > ~static_cast<UINTN>(0) - FirmwareVersionRecordSize) {
    return NULL;
  }
  if (Address >= Start && Address < Start + FirmwareVersionBufferSize &&
      Address + FirmwareVersionRecordSize > Start + FirmwareVersionBufferSize) {
    return NULL;
  }
  return reinterpret_cast<const UINT8 *>(Address);
}

// BiosUpdateCmdSts read as 4 bytes: what it asks the update application
// for, when anything.
static VOID ScheduleUpdateFromCommandStatus(VOID) {
  UINT8 Status[sizeof(UINT32)] = {};
  UINTN Size = sizeof(Status);
  if (EFI_ERROR(gRT->GetVariable(u"BiosUpdateCmdSts", &BiosUpdateStatusGuid, NULL, &Size, Status))) {
    return;
  }
  EFI_EVENT_NOTIFY Launch = NULL;
  if (Status[0] == UpdateCommandScheduled) {
    Launch = LaunchScheduledUpdate;
  } else if (ReadUnaligned32(Status) == UpdateCommandStatusSix) {
    Launch = LaunchStatusSixUpdate;
  }
  if (Launch != NULL) {
    // Without the setting or the notification the update waits for another boot.
    (VOID) SetTokenSpaceSettingBool(&ConnectPolicyTokenSpaceGuid, ForceConnectAllToken, TRUE);
    (VOID) LaunchWhenUpdateReady(Launch);
  }
}

VOID RunUpdateChecks(VOID) {
  auto *Prologue = static_cast<UPDATE_PROLOGUE_PROTOCOL *>(LocateOptionalProtocol(&UpdatePrologueProtocolGuid));
  if (Prologue != NULL) {
    (VOID) Prologue->Run();  // what it prepares is the platform's
  }
  auto *Versions = static_cast<FIRMWARE_VERSION_PROTOCOL *>(LocateOptionalProtocol(&FirmwareVersionProtocolGuid));
  if (Versions == NULL) {
    return;
  }
  auto *Buffer = static_cast<UINT8 *>(AllocateZeroPool(FirmwareVersionBufferSize));
  if (Buffer == NULL) {
    return;
  }
  UINT8 Record[UpdateRecordSize] = {};
  if (EFI_ERROR(Versions->GetVersionRecords(Buffer)) || EFI_ERROR(SmmRequestUpdateRecord(Record))) {
    FreePool(Buffer);
    return;
  }
  UINT32 State = ReadUnaligned32(Record);
  const UINT8 *BootBlock = VersionRecordAt(Buffer, FirmwareVersionBootBlockOffset);
  const UINT8 *System = VersionRecordAt(Buffer, FirmwareVersionSystemOffset);
  BOOLEAN Mismatch = State == UpdateStateNormal &&
                     (BootBlock == NULL || System == NULL ||
                      CompareMem(BootBlock + FirmwareVersionRecordVersionOffset,
                                 System + FirmwareVersionRecordVersionOffset, FirmwareVersionRecordVersionSize) != 0);

  BOOLEAN StartedFromRecord = FALSE;
  if (State == UpdateStateRecovery || State == UpdateStateResume) {
    StartedFromRecord = TRUE;
    (VOID) StartUpdateApplication(State == UpdateStateRecovery ? UpdateCodeRecoveryState : UpdateCodeResumeState);
  } else if (GetTokenSpaceSettingBool(&PlatformUpdateTokenSpaceGuid, PlatformUpdateRequestedToken)) {
    (VOID) StartUpdateApplication(UpdateCodeRequested);
    if (!IsManufacturingProgramMode()) {
      (VOID) SetTokenSpaceSettingBool(&PlatformStateTokenSpaceGuid, ColdResetRequiredToken, TRUE);
    }
  }

  if (Mismatch) {
    BeginDialog(&BdsDriverGuid);
    // It refuses a missing record; the notice is then not shown.
    (VOID) ShowVersionMismatch(BootBlock, System);
    EndDialog(&BdsDriverGuid);
  }
  if (!StartedFromRecord && !IsLanRemoteWake()) {
    ScheduleUpdateFromCommandStatus();
  }
  FreePool(Buffer);
}
