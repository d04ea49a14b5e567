/*
 * Ends a boot in which no option started, and answers questions the boot walk asks on the way
 * there. The walk in BootLoop.cpp calls PreBootNotify ahead of an option and may ask
 * IsHardDiskOption about a failed UEFI one; that answer sets gUefiDiskAttempted, which
 * PreBootNotify reads to choose its report. When the second pass boots nothing, PreBootNotify gets
 * a last chance and ShowBootFailureScreen then takes over for good. File-level flags hold the
 * notification and the cached enable answer until ResetBootFailureState clears them.
 */
#include "driver/core/BootFailureScreen.h"

#include <qx/BootEventReport.h>

#include "driver/bootopt/BootOptionAdmission.h"
#include "driver/bootopt/BootOrderList.h"
#include "driver/core/BootLoop.h"
#include "driver/devicepath/DevicePath.h"
#include "driver/devicepath/DevicePathNode.h"
#include "driver/firmware/FirmwareContext.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"
#include "driver/platform/RtcCmos.h"
#include "driver/settings/PlatformSettings.h"
#include "driver/settings/PlatformVariables.h"

static constexpr UINTN FailureScreenTextMode = 3;
static constexpr UINTN FailureScreenAttribute = 0x0F;  // white on black

// A failed key read is retried after this many microseconds.
static constexpr UINTN KeyPollIntervalUs = 10000;

// Tail is printed where Text leaves the cursor, so both share one row; NULL means the row ends
// with Text.
struct FAILURE_SCREEN_LINE {
  UINTN Row;
  const CHAR16 *Text;
  const CHAR16 *Tail;
};

static constexpr FAILURE_SCREEN_LINE FailureScreenLines[] = {
    {1, u"BootDevice Not Found", NULL},
    {3, u"Please install an operating system on your hard disk.", NULL},
    {5, u"Hard Disk - (3F0)", NULL},
    {7, u"F2 System Diagnostics", NULL},
    {9, u"For more information, please visit: ", BootFailureHelpAddress},
};

// "FactoryConfigFlags" byte that keeps the platform from being notified.
static constexpr UINTN PreBootNotifyDisabledByte = 0x18;
// QX_SecurityOptions byte passed on to the platform.
static constexpr UINTN SecurityOptionsNotifyByte = 7;

static BOOLEAN gPreBootNotified;
// While this is FALSE, gBootEventReportEnabled holds no answer yet.
static BOOLEAN gBootEventReportEvaluated;
static BOOLEAN gBootEventReportEnabled;

VOID ShowBootFailureScreen(VOID) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut = gST != NULL ? gST->ConOut : NULL;
  if (ConOut != NULL) {
    // Screen output is best effort.
    (VOID) ConOut->SetMode(ConOut, FailureScreenTextMode);
    (VOID) ConOut->SetAttribute(ConOut, FailureScreenAttribute);
    (VOID) ConOut->ClearScreen(ConOut);
    (VOID) ConOut->EnableCursor(ConOut, FALSE);
    for (const FAILURE_SCREEN_LINE &Line : FailureScreenLines) {
      (VOID) ConOut->SetCursorPosition(ConOut, 0, Line.Row);
      (VOID) ConOut->OutputString(ConOut, Line.Text);
      if (Line.Tail != NULL) {
        (VOID) ConOut->OutputString(ConOut, Line.Tail);
      }
    }
  }

  // ORing the bit into the current value keeps the register's other bits. The write comes before
  // the wait, so the request is already stored if the machine is powered off at this page.
  UINT8 Request = static_cast<UINT8>(ReadStandardCmos(CmosDiagnosticsRequestRegister) | CmosDiagnosticsRequestBit);
  WriteStandardCmos(CmosDiagnosticsRequestRegister, &Request);

  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *ConIn = gST != NULL ? gST->ConIn : NULL;
  for (;;) {
    EFI_INPUT_KEY Key;
    // Success means a key was waiting; which key it was is not looked at. Without ConIn the loop
    // just keeps stalling and the page stays up.
    if (ConIn != NULL && !EFI_ERROR(ConIn->ReadKeyStroke(ConIn, &Key))) {
      break;
    }
    // Stall fails for no duration the driver asks.
    (VOID) gBS->Stall(KeyPollIntervalUs);
  }
  gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, NULL);
  // ResetSystem does not return; should a platform's do so, wait here.
  for (;;) {
    (VOID) gBS->Stall(KeyPollIntervalUs);
  }
}

BOOLEAN IsBootEventReportEnabled(VOID) {
  if (gBootEventReportEvaluated) {
    return gBootEventReportEnabled;
  }
  if (IsPlatformVariableByteSet(FactoryConfigFlagsName, &FactoryConfigVariableGuid, PlatformVariableAnySize,
                                PreBootNotifyDisabledByte)) {
    return FALSE;
  }
  VOID *Cpr = NULL;
  UINTN Size = 0;
  if (EFI_ERROR(ReadPlatformVariable(QxCprName, &PlatformSettingsVariableGuid, PlatformVariableAnySize, &Cpr, &Size))) {
    return FALSE;
  }
  // A value too short for byte 2 enables nothing.
  const UINT8 *Bytes = static_cast<const UINT8 *>(Cpr);
  // The size test comes first so that Bytes[2] is read only when it exists: 01 00 01 gives TRUE,
  // 01 00 00 gives FALSE, and a two-byte value gives FALSE. All three answers are cached.
  gBootEventReportEnabled = Size > 2 && Bytes[0] != 0 && Bytes[2] != 0 ? TRUE : FALSE;
  gBootEventReportEvaluated = TRUE;
  FreePool(Cpr);
  return gBootEventReportEnabled;
}

VOID PreBootNotify(BOOLEAN Legacy) {
  // Legacy is tested before the report check, so a walk over UEFI options alone reads no variables
  // here.
  if (gPreBootNotified || !Legacy || !IsBootEventReportEnabled()) {
    return;
  }
  BOOT_EVENT_REPORT_PROTOCOL *Report = NULL;
  if (EFI_ERROR(gBS->LocateProtocol(&BootEventReportProtocolGuid, NULL, reinterpret_cast<VOID **>(&Report)))) {
    return;
  }
  // Set once the protocol is found and before the call, so a report that fails is not sent again.
  // The first call to get this far also fixes which report is sent; a UEFI disk failing later does
  // not change it.
  gPreBootNotified = TRUE;
  if (gUefiDiskAttempted) {
    // The platform learns of it or not; the screen comes next.
    (VOID) Report->ReportBootEvent(BootEventUefiDiskFailed, gSmmHandoffData);
    return;
  }
  BOOLEAN Flag = IsPlatformVariableByteSet(QxLegacyBootOrderName, &PlatformSettingsVariableGuid,
                                           PlatformVariableAnySize, BootOrderListEnabledOffset) &&
                         IsPlatformVariableByteSet(QxSecurityOptionsName, &PlatformSettingsVariableGuid,
                                                   PlatformVariableAnySize, SecurityOptionsNotifyByte)
                     ? TRUE
                     : FALSE;
  (VOID) Report->ReportLegacyBoot(Flag);  // the platform learns of it or not; the screen comes next
}

BOOLEAN IsHardDiskOption(const BDS_LOAD_OPTION *Option) {
  // USB is ruled out first because the path of a partition on a USB stick also has a hard-drive
  // node and would pass the next test.
  if (Option == NULL || Option->FilePath == NULL || HasUsbNode(Option->FilePath)) {
    return FALSE;
  }
  const EFI_DEVICE_PATH_PROTOCOL *Path = Option->FilePath;
  if (FindDevicePathNode(Path, MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP) != NULL ||
      FindDevicePathNode(Path, MESSAGING_DEVICE_PATH, MSG_NVME_NAMESPACE_DP) != NULL) {
    return TRUE;
  }
  // SATA also carries optical drives, so the node alone does not prove a hard disk.
  if (FindDevicePathNode(Path, MESSAGING_DEVICE_PATH, MSG_SATA_DP) != NULL) {
    return IsRemovableClassOption(Option) ? FALSE : TRUE;
  }
  return FALSE;
}

VOID ResetBootFailureState(VOID) {
  gPreBootNotified = FALSE;
  gBootEventReportEvaluated = FALSE;
  gBootEventReportEnabled = FALSE;
}
