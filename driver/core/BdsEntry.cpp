#include "driver/core/BdsEntry.h"

#include "driver/boot/BootLoadOption.h"
#include "driver/boot/DriverOptions.h"
#include "driver/boot/FvApplication.h"
#include "driver/bootopt/BootOrderPolicy.h"
#include "driver/bootopt/LoadOptionArray.h"
#include "driver/connect/ConnectController.h"
#include "driver/connect/ConsoleConnect.h"
#include "driver/core/ArchitectedVariables.h"
#include "driver/core/BootLoop.h"
#include "driver/core/FirmwareIdentity.h"
#include "driver/core/SmmHandoff.h"
#include "driver/devicepath/DevicePath.h"
#include "driver/firmware/StatusReport.h"
#include "driver/firmware/VariableReport.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"
#include "driver/lib/VariableRead.h"
#include "driver/platform/BootHotKeys.h"
#include "driver/platform/PlatformInit.h"
#include "driver/security/SecuritySteps.h"
#include "driver/settings/DynamicSettings.h"

EFI_EVENT gConInConnectEvent;

static constexpr UINT16 FirmwareMenuLaunchCode = 0x00F0;

// A checkpoint that cannot be reported changes nothing in the boot.
static VOID ReportProgress(EFI_STATUS_CODE_VALUE Value) { (VOID) ReportStatus(EFI_PROGRESS_CODE, Value, NULL); }

// A console variable that is not one device path of exactly its own size
// would mislead every console step after this one.
static VOID RemoveInvalidConsoleVariables() {
  static const CHAR16 *const Names[] = {u"ConIn", u"ConOut", u"ErrOut"};
  for (const CHAR16 *Name : Names) {
    UINTN Size = 0;
    VOID *Data = GetVariableAndSize(Name, &gEfiGlobalVariableGuid, &Size);
    if (Data == NULL) {
      continue;
    }
    const EFI_DEVICE_PATH_PROTOCOL *Path = static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Data);
    if (!IsDevicePathValid(Path, Size) || GetDevicePathSize(Path) != Size) {
      // An unwritten variable keeps its old value, which the next boot meets again.
      (VOID) gRT->SetVariable(Name, &gEfiGlobalVariableGuid, GlobalVariableAttributes, 0, NULL);
    }
    FreePool(Data);
  }
}

static VOID LoadDriverOptionsFromVariables() {
  UINTN Count = 0;
  BDS_LOAD_OPTION *Options = GetLoadOptions(&Count, LoadOptionTypeDriver, FALSE);
  if (Options == NULL) {
    return;
  }
  LoadDriverOptions(Options, Count);
  FreeLoadOptionExitData(Options, Count);
  (VOID) FreeLoadOptions(Options, Count);  // EFI_NOT_FOUND only when there was no array
}

static VOID EFIAPI ConnectConInNotify(EFI_EVENT Event, VOID *Context) {
  // An input console that cannot be connected is simply absent.
  (VOID) ConnectConsoleVariable(ConsoleKindConIn);
}

static VOID StartConsoles(BOOLEAN ConInOnDemand) {
  if (!ConInOnDemand) {
    ConnectAllConsoles();
    return;
  }
  // A console that cannot be connected is simply absent.
  (VOID) ConnectConsoleVariable(ConsoleKindConOut);
  (VOID) ConnectConsoleVariable(ConsoleKindErrOut);
  EFI_EVENT Event = NULL;
  if (EFI_ERROR(gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, ConnectConInNotify, NULL,
                                   &ConnectConInEventGroupGuid, &Event))) {
    Event = NULL;
  }
  gConInConnectEvent = Event;
}

// OsIndications bit 0 asks for the firmware menu. The bit is cleared in the
// store before the menu runs, so a reset from inside the menu does not
// bring it back.
VOID HandleFirmwareMenuRequest(BOOLEAN ConInOnDemand) {
  UINT64 Indications = 0;
  UINTN Size = sizeof(Indications);
  UINT32 Attributes = 0;
  if (EFI_ERROR(gRT->GetVariable(u"OsIndications", &gEfiGlobalVariableGuid, &Attributes, &Size, &Indications)) ||
      Size != sizeof(Indications) || (Indications & EFI_OS_INDICATIONS_BOOT_TO_FW_UI) == 0) {
    return;
  }
  ReportProgress(BdsCheckpointFirmwareMenuRequested);
  Indications &= ~EFI_OS_INDICATIONS_BOOT_TO_FW_UI;
  // An unwritten variable keeps its old value, which the next boot meets again.
  (VOID) gRT->SetVariable(u"OsIndications", &gEfiGlobalVariableGuid, GlobalVariableAttributes, sizeof(Indications),
                          &Indications);
  if (ConInOnDemand) {
    (VOID) ConnectConsoleVariable(ConsoleKindConIn);  // absent input does not stop the menu
  }
  UINT16 LaunchCode = FirmwareMenuLaunchCode;
  // Whether the menu ran or not, the sequence goes on to the boot loop.
  (VOID) LaunchFirmwareMenu(&LaunchCode);
  ReportProgress(BdsCheckpointFirmwareMenuReturned);
}

VOID EFIAPI BdsEntry(EFI_BDS_ARCH_PROTOCOL *This) {
  ReportProgress(BdsCheckpointEntry);
  LoadBootOrderSettings(FALSE);
  SetFirmwareIdentity();
  RemoveInvalidConsoleVariables();
  InitializeArchitectedVariables();
  ScheduleSmmHandoffData();
  ReportProgress(BdsCheckpointHandoffDone);
  ReportProgress(BdsBeginConnectingDrivers);

  PlatformInit();
  ReportProgress(BdsCheckpointPlatformInitDone);

  LoadDriverOptionsFromVariables();
  BOOLEAN ConInOnDemand = GetPlatformSettingBool(ConInConnectOnDemandToken);
  StartConsoles(ConInOnDemand);
  ReportProgress(BdsCheckpointConsolesStarted);

  RunSecurityAndUpdateSteps();
  HotKeyStage();
  ReportProgress(BdsCheckpointHotKeysDone);

  UpdateTimeoutAndBootOptionSupport();
  HandleFirmwareMenuRequest(ConInOnDemand);

  for (;;) {
    ReportProgress(BdsCheckpointBootCycle);
    RunBootPass(TRUE);
    ConnectAllControllers();
    RunBootPass(FALSE);
  }
}
