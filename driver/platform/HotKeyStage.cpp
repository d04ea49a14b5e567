// The hot-key stage (phase 14 of the main sequence): the platform's
// boot-time policy runs while the hot-key window is still open, then the
// window closes and the key pressed in it is acted on.

#include <qx/BootActionQuery.h>
#include <qx/BootEventReport.h>
#include <qx/PlatformBdsHooks.h>
#include <qx/PlatformInitServices.h>
#include <uefi/Protocol/BootLogo.h>

#include "driver/boot/BootOrderPolicyDirectBoot.h"
#include "driver/boot/FvApplication.h"
#include "driver/bootopt/BootOrderPolicy.h"
#include "driver/bootopt/BootOrderSettings.h"
#include "driver/bootopt/FirstBootUsbDevice.h"
#include "driver/connect/ConnectController.h"
#include "driver/firmware/FirmwareContext.h"
#include "driver/lib/BaseMemory.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"
#include "driver/lib/ProtocolLookup.h"
#include "driver/platform/BootHotKeys.h"
#include "driver/platform/HotKeyLaunchers.h"
#include "driver/platform/HotKeyPrompt.h"
#include "driver/platform/LegacyOptionRoms.h"
#include "driver/platform/PlatformInit.h"
#include "driver/platform/PlatformQueries.h"
#include "driver/platform/PostNotices.h"
#include "driver/platform/RtcCmos.h"
#include "driver/settings/DynamicSettings.h"
#include "driver/settings/PlatformSettings.h"
#include "driver/settings/PlatformVariables.h"
#include "driver/ui/ManufacturingMode.h"

// Boot modes that take the short path in ConnectAndDispatchRoms; any other value is handled as a
// full boot.
static constexpr UINT32 BootWithMinimalConfiguration = 1;
static constexpr UINT32 BootAssumingNoConfigurationChanges = 2;
static constexpr UINT32 BootOnS4Resume = 5;

// Boot actions the platform may ask for; 5 means no request.
static constexpr UINT32 NoBootAction = 5;
static constexpr INT32 BootActionFixedDisks = 1;
static constexpr INT32 BootActionRemovableMedia = 2;
static constexpr INT32 BootActionNetwork = 3;
static constexpr INT32 BootActionDiagnostics = 4;

// Add-in option-ROM policies: which classes the dispatcher runs.
static constexpr UINT8 AddInRomsStorage = 1;
static constexpr UINT8 AddInRomsOther = 2;
static constexpr UINT8 AddInRomsAll = 3;

// Both fields must equal the recorded key. A zero UnicodeChar is compared like any other value and
// is no wildcard.
struct HOT_KEY_DISPATCH {
  UINT16 ScanCode;
  CHAR16 UnicodeChar;
  VOID (*Handler)(VOID);
};

static constexpr HOT_KEY_DISPATCH HotKeyDispatchTable[] = {
    {0x17, 0, EnterStartupMenu},         {0x0B, 0, EnterSystemInformation}, {0x0C, 0, EnterSystemDiagnostics},
    {0x0D, 0, EnterOptionRomManagement}, {0x13, 0, EnterBootMenu},          {0x14, 0, EnterSetupMenu},
    {0x15, 0, EnterFactoryRecovery},     {0x16, 0, EnterNetworkBoot},
};

static BOOT_EVENT_REPORT_PROTOCOL *gBootEventReport;
// Kept apart from the pointer, so that a lookup that found nothing is remembered too and not
// repeated.
static BOOLEAN gBootEventReportLocated;

// Reads the 64-bit function address stored at a byte offset of the hook table, which need not be
// aligned. Hooks must not be NULL; a zero entry comes back as a NULL pointer that the caller has
// to test.
template <typename Hook>
static Hook HookAt(const UINT8 *Hooks, UINTN Offset) {
  return reinterpret_cast<Hook>(static_cast<UINTN>(ReadUnaligned64(Hooks + Offset)));
}

static VOID ConnectForBoot() {
  if (IsPlatformModeFlagSet()) {
    ConnectPlatformDevices();
  } else {
    ConnectAllControllers();
  }
}

// Shares gAllControllersConnected with ConnectAndDispatchRoms, so a pass already marked as done
// there is not repeated. ConnectForBoot does not set the flag itself.
static VOID ConnectAllOnce() {
  if (!gAllControllersConnected) {
    ConnectAllControllers();
    gAllControllersConnected = TRUE;
  }
}

static VOID DispatchAddInRoms(const UINT8 *Hooks, BOOLEAN StorageRoms, BOOLEAN OtherRoms) {
  auto Dispatch = HookAt<PLATFORM_ADD_IN_ROM_DISPATCHER>(Hooks, PlatformBdsHooksAddInRomDispatcherOffset);
  if (Dispatch != NULL) {
    Dispatch(StorageRoms, OtherRoms);
  }
}

// Connection and option ROMs: a boot that assumes nothing changed connects
// everything at once; a full one connects, lets the ROMs run and leaves the
// rest to a remote-media request.
static VOID ConnectAndDispatchRoms(const UINT8 *Hooks, UINT32 BootMode) {
  // Also guards InstallRoms below, which reads Hooks without a check of its own and so may run
  // only when this is TRUE.
  const BOOLEAN RomsWanted =
      Hooks != NULL && !IsPlatformModeFlagSet() && Hooks[PlatformBdsHooksEmbeddedRomsEnabledOffset] != 0;
  // TRUE when boot option byte 0 is 1 and device option byte 3 is zero or absent; the size must
  // exceed 3 for that byte to exist. The installer is called either way and receives this as its
  // argument.
  const BOOLEAN Install = CachedBootOptionsByte(0) == 1 &&
                          !(gQxDeviceOptions != NULL && gQxDeviceOptionsSize > 3 && gQxDeviceOptions[3] != 0);
  auto InstallRoms = [&] {
    auto Installer = HookAt<PLATFORM_EMBEDDED_ROM_INSTALLER>(Hooks, PlatformBdsHooksEmbeddedRomInstallerOffset);
    if (Installer != NULL) {
      Installer(Install);
    }
  };
  if (BootMode == BootWithMinimalConfiguration || BootMode == BootAssumingNoConfigurationChanges ||
      BootMode == BootOnS4Resume) {
    ConnectForBoot();
    // Set even when the platform mode flag limited the pass to the platform's devices. The later
    // ConnectAllOnce in HotKeyStage then does nothing, so such a boot keeps its short connection.
    gAllControllersConnected = TRUE;
    if (RomsWanted) {
      InstallRoms();
      DispatchAddInRoms(Hooks, FALSE, TRUE);
    }
    ConnectAllIfRequired();
    return;
  }
  // The flag is not set after this pass, because the option ROMs run next and a further
  // ConnectAllOnce is to follow them.
  ConnectForBoot();
  if (RomsWanted) {
    InstallRoms();
  }
  ConnectAllIfRequired();
  BOOLEAN ConnectRest = TRUE;
  if (Hooks != NULL) {
    DispatchAddInRoms(Hooks, FALSE, TRUE);
    auto NoRemoteMedia = HookAt<PLATFORM_BOOLEAN_HOOK>(Hooks, PlatformBdsHooksNoRemoteMediaBootOffset);
    // A missing hook counts as no remote media, so the rest is connected now. If the hook returns
    // FALSE, the connection waits for the ConnectAllOnce in HotKeyStage, after the add-in ROM
    // policy has run.
    ConnectRest = NoRemoteMedia == NULL || NoRemoteMedia();
  }
  if (ConnectRest) {
    ConnectAllOnce();
  }
}

// Hooks must not be NULL. The policy byte selects the two class arguments, for example 2 gives
// (FALSE, TRUE); a value outside 1 to 3 dispatches nothing.
static VOID RunAddInRomPolicy(const UINT8 *Hooks) {
  switch (Hooks[PlatformBdsHooksAddInRomPolicyOffset]) {
    case AddInRomsStorage:
      DispatchAddInRoms(Hooks, TRUE, FALSE);
      break;
    case AddInRomsOther:
      DispatchAddInRoms(Hooks, FALSE, TRUE);
      break;
    case AddInRomsAll:
      DispatchAddInRoms(Hooks, TRUE, TRUE);
      break;
    default:
      break;
  }
}

// A platform agent's boot action ends this boot whatever it asked for.
static VOID RunPlatformBootAction() {
  if (IsPlatformModeFlagSet()) {
    return;
  }
  auto *Query = static_cast<BOOT_ACTION_QUERY_PROTOCOL *>(LocateOptionalProtocol(&BootActionQueryProtocolGuid));
  if (Query == NULL) {
    return;
  }
  UINT32 Action = NoBootAction;
  if (!EFI_ERROR(Query->QueryAction(&Action)) && static_cast<INT32>(Action) < static_cast<INT32>(NoBootAction)) {
    switch (static_cast<INT32>(Action)) {
      case BootActionFixedDisks:
        BootDiskOptions(FALSE);
        break;
      case BootActionRemovableMedia:
        BootDiskOptions(TRUE);
        break;
      case BootActionNetwork:
        BootNetworkOptions();
        break;
      case BootActionDiagnostics:
        (VOID) LaunchFvApplication(&DiagnosticsAppGuid, NULL, 0);
        break;
      default:
        break;
    }
  }
  gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, NULL);
}

static VOID FollowUpFactoryRecoveryReset() {
  if (!GetTokenSpaceSettingBool(&RecoveryKeyTokenSpaceGuid, FactoryRecoveryKeyEnabledToken)) {
    return;
  }
  UINT8 Byte = 0;
  UINTN Size = sizeof(Byte);
  // That the variable can be read is the signal; its content is not used. One larger than a byte
  // fails with EFI_BUFFER_TOO_SMALL and counts as absent.
  if (EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(F11ColdResetName),
                                 const_cast<EFI_GUID *>(&PlatformSettingsVariableGuid), NULL, &Size, &Byte))) {
    return;
  }
  if (!gBootEventReportLocated) {
    gBootEventReport = static_cast<BOOT_EVENT_REPORT_PROTOCOL *>(LocateOptionalProtocol(&BootEventReportProtocolGuid));
    gBootEventReportLocated = TRUE;
  }
  // Clears bit 0 and keeps the other bits, so 0x41 becomes 0x40.
  const UINT8 Mode = static_cast<UINT8>(ReadExtendedCmos(CmosPlatformModeRegister) & 0xFE);
  WriteExtendedCmos(CmosPlatformModeRegister, &Mode);
  if (gBootEventReport != NULL) {
    gBootEventReport->ReportBootEvent(BootEventHotKeyTaken, gSmmHandoffData);
  }
}

static VOID MarkHotKeyWindowClosed() {
  // A NULL handle makes the firmware create a new one. The protocol carries no interface: its
  // presence alone tells others that the window has closed.
  EFI_HANDLE Handle = NULL;
  gBS->InstallProtocolInterface(&Handle, const_cast<EFI_GUID *>(&HotKeyWindowClosedProtocolGuid), EFI_NATIVE_INTERFACE,
                                NULL);
}

// A diagnostics run asked for by the CMOS bit (cleared here; not honoured
// on the factory floor) or by "RunDiags", which stays as it is.
static VOID RunRequestedDiagnostics() {
  UINT8 Register = ReadStandardCmos(CmosDiagnosticsRequestRegister);
  if ((Register & CmosDiagnosticsRequestBit) != 0) {
    // Cleared before the launch, so the request is served once even if the diagnostics reset the
    // machine and never return here.
    Register = static_cast<UINT8>(Register & ~CmosDiagnosticsRequestBit);
    WriteStandardCmos(CmosDiagnosticsRequestRegister, &Register);
    if (!IsManufacturingProgramMode()) {
      (VOID) LaunchFvApplication(&DiagnosticsAppGuid, NULL, 0);
    }
    // Returns even when manufacturing mode suppressed the launch, so a CMOS request hides the
    // variable for this boot and diagnostics start at most once.
    return;
  }
  if (IsPlatformVariableByteSet(RunDiagsName, &DiagnosticsRequestVariableGuid, RunDiagsSize, 0)) {
    (VOID) LaunchFvApplication(&DiagnosticsAppGuid, NULL, 0);
  }
}

static VOID FollowBootLists() {
  if (!IsPlatformModeFlagSet()) {
    (VOID) SortBootOrder();  // a store that refuses the write keeps the old order
  }
  // Applies only to a wake over the network, and needs a size above 4 for byte 4 to exist. 1 boots
  // the network options and 2 the fixed disks; other values let the normal boot go on.
  if (IsLanRemoteWake() && gQxDeviceOptions != NULL && gQxDeviceOptionsSize > 4) {
    if (gQxDeviceOptions[4] == 1) {
      BootNetworkOptions();
    } else if (gQxDeviceOptions[4] == 2) {
      BootDiskOptions(FALSE);
    }
  }
}

// A key a previous boot kept across its warm reset.
static VOID RestorePendingHotKey() {
  UINT8 Scan = 0;
  UINT8 Char = 0;
  UINT8 Shift = 0;
  if (!ReadPendingHotKey(&Scan, &Char, &Shift)) {
    return;
  }
  // Replaces whatever key was recorded in this boot's window, since the stage calls this after the
  // window has closed.
  gHotKey.Key.ScanCode = Scan;
  gHotKey.Key.UnicodeChar = Char;
  // Puts back the valid bit that the one-byte register could not hold. A stored 0x02 becomes
  // 0x80000002, which DiagnosticsLaunchCode then reads as left shift.
  gHotKey.KeyState.KeyShiftState = static_cast<UINT32>(Shift) | EFI_SHIFT_STATE_VALID;
  const UINT8 Zero = 0;
  // Cleared before the key is dispatched, so it is acted on once and does not come back on the
  // next boot.
  WriteExtendedCmos(CmosPendingKeyScanRegister, &Zero);
  WriteExtendedCmos(CmosPendingKeyShiftRegister, &Zero);
  WriteExtendedCmos(CmosPendingKeyCharRegister, &Zero);
  auto *Logo = static_cast<EFI_BOOT_LOGO_PROTOCOL *>(LocateOptionalProtocol(&gEfiBootLogoProtocolGuid));
  if (Logo != NULL) {
    // A NULL image with zero sizes tells the protocol that there is no longer a logo on screen to
    // keep.
    Logo->SetBootLogo(Logo, NULL, 0, 0, 0, 0);
  }
}

static VOID ResetPlatformModeIfAsked() {
  if (!IsPlatformModeFlagSet()) {
    return;
  }
  auto *Reset = static_cast<PLATFORM_MODE_RESET_PROTOCOL *>(LocateOptionalProtocol(&PlatformModeResetProtocolGuid));
  // The reset is requested only after the protocol was called; without the protocol the stage
  // carries on in the current mode.
  if (Reset != NULL) {
    Reset->ResetPlatformMode();
    gRT->ResetSystem(EfiResetWarm, EFI_SUCCESS, 0, NULL);
  }
}

static VOID DispatchHotKey() {
  if (gHotKey.Key.ScanCode == 0 && gHotKey.Key.UnicodeChar == 0) {
    return;
  }
  // There is no break, so if a handler changes gHotKey to a key further down the table, that
  // handler runs in the same pass. A change to an earlier entry is not seen any more.
  for (const HOT_KEY_DISPATCH &Entry : HotKeyDispatchTable) {
    // Compared with the key as it stands now: a handler may change it.
    if (Entry.ScanCode == gHotKey.Key.ScanCode && Entry.UnicodeChar == gHotKey.Key.UnicodeChar) {
      Entry.Handler();
    }
  }
}

// With the flag cleared, the next FollowUpFactoryRecoveryReset looks the protocol up again instead
// of using a stale pointer.
VOID ResetHotKeyStage(VOID) {
  gBootEventReport = NULL;
  gBootEventReportLocated = FALSE;
}

UINT32 HotKeyStage(VOID) {
  const UINT8 *Hooks = gPlatformBdsHooks;
  // Decides both the text mode selection here and the remote boot request near the end. It also
  // implies that Hooks is not NULL, which HookAt needs.
  const BOOLEAN RemoteManagement = Hooks != NULL && Hooks[PlatformBdsHooksRemoteManagementEnabledOffset] != 0;
  if (RemoteManagement) {
    if (auto Select = HookAt<PLATFORM_VOID_HOOK>(Hooks, PlatformBdsHooksSelectRemoteTextModeOffset)) {
      Select();
    }
  }

  UINT32 BootMode = GetBootModeHob();
  // The platform mode overrides the reported boot mode, so the connection below always takes the
  // short path in that case.
  if (IsPlatformModeFlagSet()) {
    BootMode = BootWithMinimalConfiguration;
  }
  ConnectFirstBootUsbDevice(BootMode);
  ShowPostNotices();
  ConnectAndDispatchRoms(Hooks, BootMode);

  auto *Setup = static_cast<SETUP_ACCESS_PROTOCOL *>(LocateOptionalProtocol(&SetupAccessProtocolGuid));
  if (Setup != NULL) {
    if (GetPlatformSettingBool(AccessCheckAtBootToken)) {
      Setup->CheckAccess();
    }
    // Comes after the access check, which is optional, while this call is made whenever the
    // protocol exists.
    Setup->BootStarted();
  }
  if (Hooks != NULL) {
    RunAddInRomPolicy(Hooks);
  }
  // Catches up on the connection when ConnectAndDispatchRoms left it open, now that the add-in
  // ROMs chosen by the policy have been dispatched.
  ConnectAllOnce();

  RunPlatformBootAction();
  FollowUpFactoryRecoveryReset();

  // From here on key presses no longer alter gHotKey, so the steps below work with a settled key.
  CloseHotKeyWindow();
  MarkHotKeyWindowClosed();

  // Tested before RestorePendingHotKey empties the CMOS registers, so this reset does not use up a
  // key still pending there.
  if (GetTokenSpaceSettingBool(&PlatformStateTokenSpaceGuid, ColdResetRequiredToken) && IsPlatformResetAllowed()) {
    gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, NULL);
  }
  if (GetTokenSpaceSettingBool(&PlatformStateTokenSpaceGuid, EnterSetupRequestedToken)) {
    EnterSetupMenu();
  }
  RunRequestedDiagnostics();
  FollowBootLists();
  RestorePendingHotKey();
  ResetPlatformModeIfAsked();
  if (RemoteManagement) {
    if (auto Process = HookAt<PLATFORM_VOID_HOOK>(Hooks, PlatformBdsHooksProcessRemoteBootRequestOffset)) {
      Process();
    }
  }
  // Comes last, so a restored key is already in gHotKey and the requested resets and remote boot
  // request have had their turn.
  DispatchHotKey();
  return 0xFFFFFFFF;
}
