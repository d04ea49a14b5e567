/*
 * Carries the boot from bare root bridges to settled consoles, then past end of DXE and the SMM
 * lock to the deferred images. PlatformInit drives the static helpers in a fixed order: stored
 * console variables are repaired first, overrides are laid over them next, and foreign images
 * start only after the lock is announced. The hook table and the two option buffers it finds stay
 * in globals until ResetPlatformInit clears them. Platform hooks are optional at each point, so a
 * missing table or an empty slot skips that step alone. ConnectAllIfRequired is a separate step
 * that shares only the globals.
 */
#include "driver/platform/PlatformInit.h"

#include <qx/PlatformBdsHooks.h>
#include <qx/PlatformInitServices.h>
#include <uefi/Protocol/DeferredImageLoad.h>
#include <uefi/Protocol/PciRootBridgeIo.h>

#include "driver/connect/ConnectController.h"
#include "driver/connect/ConsoleVariables.h"
#include "driver/devicepath/DevicePath.h"
#include "driver/devicepath/DevicePathNode.h"
#include "driver/firmware/FirmwareContext.h"
#include "driver/lib/BaseMemory.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"
#include "driver/lib/ProtocolLookup.h"
#include "driver/lib/VariableRead.h"
#include "driver/platform/BootHotKeys.h"
#include "driver/platform/ConsolePathFilter.h"
#include "driver/platform/PlatformQueries.h"
#include "driver/platform/ProtocolSignal.h"
#include "driver/platform/RemoteBootControl.h"
#include "driver/settings/DynamicSettings.h"
#include "driver/settings/PlatformSettings.h"
#include "driver/settings/PlatformVariables.h"

UINT8 *gPlatformBdsHooks;
UINT8 *gQxDeviceOptions;
UINTN gQxDeviceOptionsSize;
UINT8 *gQxBootOptions;
UINTN gQxBootOptionsSize;
BOOLEAN gAllControllersConnected;

// Console kinds of the platform console table, as bits of its low byte.
static constexpr UINT8 ConsoleTableConOut = 0x1;
static constexpr UINT8 ConsoleTableErrOut = 0x2;
static constexpr UINT8 ConsoleTableConIn = 0x4;

// Boot modes as GetBootModeHob reports them; OverrideConsoles acts on these three and leaves the
// overrides alone in any other mode.
static constexpr UINT32 BootWithFullConfiguration = 0;
static constexpr UINT32 BootWithMinimalConfiguration = 1;
static constexpr UINT32 BootAssumingNoConfigurationChanges = 2;

static constexpr UINTN DeferredImageWatchdogSeconds = 300;

static constexpr UINT8 DeviceOptionFlagsFromSetup = 0x20;

static VOID *LocateHookTable() { return LocateOptionalProtocol(&PlatformBdsHooksProtocolGuid); }

static VOID ConnectRootBridges() {
  UINTN Count = 0;
  EFI_HANDLE *Handles = NULL;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, const_cast<EFI_GUID *>(&gEfiPciRootBridgeIoProtocolGuid), NULL,
                                        &Count, &Handles))) {
    return;
  }
  for (UINTN Index = 0; Index < Count; ++Index) {
    // Recursive is FALSE, so drivers start on the bridge handle itself and the devices below it
    // are not connected here. A bridge that fails does not stop the others.
    gBS->ConnectController(Handles[Index], NULL, NULL, FALSE);
  }
  FreePool(Handles);
}

// Reads an 8-byte slot of the hook table as a function pointer. The table is a plain byte array,
// hence the unaligned read. A slot of zero gives a null pointer, so callers must test the result
// before calling it.
template <typename Hook>
static Hook HookAt(const UINT8 *Hooks, UINTN Offset) {
  return reinterpret_cast<Hook>(static_cast<UINTN>(ReadUnaligned64(Hooks + Offset)));
}

// TRUE when the nodes of Video (its end not counted) appear as a run of
// whole nodes in the first instance of ConOut.
static BOOLEAN ConOutShowsVideo(const EFI_DEVICE_PATH_PROTOCOL *ConOut, UINTN ConOutSize,
                                const EFI_DEVICE_PATH_PROTOCOL *Video) {
  if (!IsDevicePathValid(Video, 0) || !IsDevicePathValid(ConOut, ConOutSize)) {
    return FALSE;
  }
  // The end node is left out because the same nodes may be followed by something else in ConOut. A
  // path of nodes of 12, 6 and 8 bytes plus a 4-byte end has size 30 and is compared over 26
  // bytes.
  const UINTN VideoLength = GetDevicePathSize(Video) - sizeof(EFI_DEVICE_PATH_PROTOCOL);
  const auto *Start = reinterpret_cast<const UINT8 *>(ConOut);
  UINTN InstanceLength = 0;
  // The first pass measures the first instance up to its end node, of either kind. That length
  // bounds the comparison below, so a match can never run into a second instance.
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = ConOut; !IsDevicePathEndType(Node); Node = NextDevicePathNode(Node)) {
    InstanceLength = static_cast<UINTN>(reinterpret_cast<const UINT8 *>(NextDevicePathNode(Node)) - Start);
  }
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = ConOut; !IsDevicePathEndType(Node); Node = NextDevicePathNode(Node)) {
    const UINTN Offset = static_cast<UINTN>(reinterpret_cast<const UINT8 *>(Node) - Start);
    // An empty Video path would match anywhere, so it counts as not shown. Offset is always below
    // InstanceLength here, so the subtraction cannot wrap: with 38 bytes in the instance and a
    // node at offset 12, 26 remain and a 26-byte Video still fits.
    if (VideoLength != 0 && InstanceLength - Offset >= VideoLength &&
        CompareMem(Start + Offset, Video, VideoLength) == 0) {
      return TRUE;
    }
  }
  return FALSE;
}

// Adds the table's devices to ConIn, ConOut and ErrOut, each variable in
// one write: a write that fails or a boot cut short leaves it as it was, so
// the next boot fills it again, where one device at a time could leave a
// variable that holds only the later devices for good. TRUE when the table
// has ConIn devices and ConIn could not be written.
static BOOLEAN FillConsolesFromTable(const PLATFORM_CONSOLE_ENTRY *Table, const EFI_DEVICE_PATH_PROTOCOL *Video) {
  static const struct {
    UINT8 Flag;
    UINTN Kind;
  } Kinds[] = {{ConsoleTableConIn, ConsoleKindConIn},
               {ConsoleTableConOut, ConsoleKindConOut},
               {ConsoleTableErrOut, ConsoleKindErrOut}};
  UINTN Count = 0;
  // A NULL table ends this loop at once and gives a count of 0, which is why the later loop over
  // the same table needs no NULL test.
  for (const PLATFORM_CONSOLE_ENTRY *Entry = Table; Entry != NULL && Entry->DevicePath != NULL; ++Entry) {
    Count++;
  }
  if (Count == 0) {
    return FALSE;
  }
  // One slot for each table entry is enough for any kind, since an entry adds at most one path per
  // kind; the array is reused for all three.
  auto **Paths =
      static_cast<const EFI_DEVICE_PATH_PROTOCOL **>(AllocatePool(Count * sizeof(EFI_DEVICE_PATH_PROTOCOL *)));
  // Without memory nothing was written, so ConIn is reported as unfilled; SettleConsoleVariables
  // passes that on only if ConIn was absent.
  if (Paths == NULL) {
    return TRUE;
  }
  BOOLEAN ConInUnfilled = FALSE;
  for (const auto &Kind : Kinds) {
    UINTN Used = 0;
    for (const PLATFORM_CONSOLE_ENTRY *Entry = Table; Entry->DevicePath != NULL; ++Entry) {
      if ((static_cast<UINT8>(Entry->ConsoleKinds) & Kind.Flag) != 0) {
        // An entry may serve several kinds: flags 0x3 put its device in both ConOut and ErrOut.
        // Video takes the place of the table's device for ConOut only, so ErrOut keeps the device
        // named by the table.
        Paths[Used++] = Kind.Kind == ConsoleKindConOut && Video != NULL ? Video : Entry->DevicePath;
      }
    }
    // A variable left unfilled is filled at the next boot.
    if (Used != 0 && EFI_ERROR(AddConsoleInstances(Kind.Kind, Paths, Used)) && Kind.Kind == ConsoleKindConIn) {
      ConInUnfilled = TRUE;
    }
  }
  FreePool(Paths);
  return ConInUnfilled;
}

// The consoles of a first boot come from the platform's console table; the
// platform's video output replaces the table's display. TRUE when ConIn
// should have been filled from the table and could not be.
static BOOLEAN SettleConsoleVariables(const UINT8 *Hooks, const EFI_DEVICE_PATH_PROTOCOL *Video) {
  UINTN ConOutSize = 0;
  UINTN ConInSize = 0;
  auto *ConOut =
      static_cast<EFI_DEVICE_PATH_PROTOCOL *>(GetVariableAndSize(u"ConOut", &gEfiGlobalVariableGuid, &ConOutSize));
  auto *ConIn =
      static_cast<EFI_DEVICE_PATH_PROTOCOL *>(GetVariableAndSize(u"ConIn", &gEfiGlobalVariableGuid, &ConInSize));
  BOOLEAN ConInUnfilled = FALSE;
  // One missing variable is enough to run the fill, and the fill covers all three kinds, so a
  // variable that was present is offered the table's devices as well.
  if ((ConOut == NULL || ConIn == NULL) && Hooks != NULL) {
    ConInUnfilled = FillConsolesFromTable(reinterpret_cast<const PLATFORM_CONSOLE_ENTRY *>(static_cast<UINTN>(
                                              ReadUnaligned64(Hooks + PlatformBdsHooksConsoleTableOffset))),
                                          Video);
  }
  // ConOut is the value read before the fill. If it was absent, the fill has already put Video in
  // for the table's displays and nothing is replaced here. Otherwise the old value is taken out
  // before Video is added.
  if (Video != NULL && ConOut != NULL && !ConOutShowsVideo(ConOut, ConOutSize, Video)) {
    (VOID) UpdateConsoleVariable(ConsoleKindConOut, NULL, ConOut);
    (VOID) UpdateConsoleVariable(ConsoleKindConOut, Video, NULL);
  }
  // A failed write matters only when there was no ConIn before; an existing one still holds its
  // devices and may take the keyboard as usual.
  const BOOLEAN ConInStillAbsent = ConInUnfilled && ConIn == NULL;
  FreePool(ConOut);
  FreePool(ConIn);
  return ConInStillAbsent;
}

// With the platform mode flag set, ConOut and ErrOut go through FilterConsolePaths while ConIn is
// not touched. Without it, the NULL provider is set for all three names, ConIn included.
static VOID OverrideConsoles(UINT32 BootMode) {
  if (BootMode != BootWithFullConfiguration && BootMode != BootWithMinimalConfiguration &&
      BootMode != BootAssumingNoConfigurationChanges) {
    return;
  }
  if (IsPlatformModeFlagSet()) {
    OverrideGlobalVariable(u"ConOut", &PlatformConsoleOverrideGuid, FilterConsolePaths);
    OverrideGlobalVariable(u"ErrOut", &PlatformConsoleOverrideGuid, FilterConsolePaths);
    return;
  }
  static const CHAR16 *const Restored[] = {u"ConIn", u"ConOut", u"ErrOut"};
  for (const CHAR16 *Name : Restored) {
    OverrideGlobalVariable(Name, &PlatformConsoleOverrideGuid, NULL);
  }
}

// Signals the end of DXE: every listener (the SMM hand-off fetch among
// them) runs before this returns.
static VOID EFIAPI EmptyNotify(EFI_EVENT Event, VOID *Context) {}

// Signalling one member of an event group signals every event in it, so a short-lived event is
// enough to reach the listeners. EmptyNotify is there because an event of type EVT_NOTIFY_SIGNAL
// must have a notify function.
static VOID SignalEndOfDxe() {
  EFI_EVENT Event = NULL;
  if (!EFI_ERROR(gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, EmptyNotify, NULL, &gEfiEndOfDxeEventGroupGuid,
                                    &Event))) {
    gBS->SignalEvent(Event);
    gBS->CloseEvent(Event);
  }
}

static VOID RunDeferredImages() {
  UINTN Count = 0;
  EFI_HANDLE *Handles = NULL;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, const_cast<EFI_GUID *>(&gEfiDeferredImageLoadProtocolGuid), NULL,
                                        &Count, &Handles))) {
    return;
  }
  for (UINTN Index = 0; Index < Count; ++Index) {
    EFI_DEFERRED_IMAGE_LOAD_PROTOCOL *Deferred = NULL;
    if (EFI_ERROR(gBS->HandleProtocol(Handles[Index], const_cast<EFI_GUID *>(&gEfiDeferredImageLoadProtocolGuid),
                                      reinterpret_cast<VOID **>(&Deferred)))) {
      continue;
    }
    // Images are numbered from 0 and the protocol gives no count, so the first error from
    // GetImageInfo ends the list for this handle.
    for (UINTN Image = 0;; ++Image) {
      EFI_DEVICE_PATH_PROTOCOL *Path = NULL;
      VOID *Buffer = NULL;
      UINTN Size = 0;
      BOOLEAN BootOption = FALSE;
      if (EFI_ERROR(Deferred->GetImageInfo(Deferred, Image, &Path, &Buffer, &Size, &BootOption))) {
        break;
      }
      EFI_HANDLE Loaded = NULL;
      // The image is loaded afresh from its device path; Buffer and Size are fetched only because
      // GetImageInfo returns them. An image that fails to load is passed over and the next index
      // is tried.
      if (EFI_ERROR(gBS->LoadImage(BootOption, gImageHandle, Path, NULL, 0, &Loaded))) {
        continue;
      }
      // An image that hangs lets the watchdog reset the machine after 300 seconds. The timer must
      // be disarmed once the image returns, or it would go off later in the boot.
      gBS->SetWatchdogTimer(DeferredImageWatchdogSeconds, 0, 0, NULL);
      gBS->StartImage(Loaded, NULL, NULL);
      gBS->SetWatchdogTimer(0, 0, 0, NULL);
    }
  }
  FreePool(Handles);
}

// The option buffers are dropped, not freed, so this belongs at a new power-on and not in the
// middle of a boot.
VOID ResetPlatformInit(VOID) {
  ResetBootHotKeys();
  ResetHotKeyStage();
  ResetRemoteBootControl();
  gPlatformBdsHooks = NULL;
  gQxDeviceOptions = NULL;
  gQxDeviceOptionsSize = 0;
  gQxBootOptions = NULL;
  gQxBootOptionsSize = 0;
  gAllControllersConnected = FALSE;
}

VOID ConnectAllIfRequired(VOID) {
  if (GetTokenSpaceSettingBool(&ConnectPolicyTokenSpaceGuid, ForceConnectAllToken) || IsSmcInProgress()) {
    ConnectAllControllers();
    // Set before the marker is installed, so that code notified by the marker already sees the
    // flag.
    gAllControllersConnected = TRUE;
  }
  // The marker goes in whether or not anything was connected. It stays installed, so a component
  // that looks for it later still finds it.
  EFI_HANDLE Handle = NULL;
  gBS->InstallProtocolInterface(&Handle, const_cast<EFI_GUID *>(&ConnectPhaseDoneProtocolGuid), EFI_NATIVE_INTERFACE,
                                NULL);
}

VOID PlatformInit(VOID) {
  gPlatformBdsHooks = static_cast<UINT8 *>(LocateHookTable());
  const UINT8 *Hooks = gPlatformBdsHooks;
  // The second variable is read only if the first read succeeded. Leaving here skips the whole
  // stage, including the end-of-DXE and lock signals below, but gPlatformBdsHooks is already set
  // for other users.
  if (EFI_ERROR(ReadVariable(QxDeviceOptionsName, &PlatformSettingsVariableGuid,
                             reinterpret_cast<VOID **>(&gQxDeviceOptions), &gQxDeviceOptionsSize)) ||
      EFI_ERROR(ReadVariable(QxBootOptionsName, &PlatformSettingsVariableGuid,
                             reinterpret_cast<VOID **>(&gQxBootOptions), &gQxBootOptionsSize))) {
    return;
  }

  ConnectRootBridges();
  if (Hooks != NULL) {
    if (auto Connected = HookAt<PLATFORM_ROOT_BRIDGES_CONNECTED>(Hooks, PlatformBdsHooksRootBridgesConnectedOffset)) {
      Connected();
    }
  }

  EFI_DEVICE_PATH_PROTOCOL *Video = NULL;
  if (auto *VideoPath =
          static_cast<PLATFORM_VIDEO_PATH_PROTOCOL *>(LocateOptionalProtocol(&PlatformVideoPathProtocolGuid))) {
    Video = VideoPath->GetVideoPath();
  }
  const UINT32 BootMode = GetBootModeHob();
  const BOOLEAN ConInUnfilled = SettleConsoleVariables(Hooks, Video);

  // Console edits and the settings below are best effort: a store that
  // refuses them leaves the consoles of the last boot.
  // The USB keyboard stays out of "ConIn" only while USB is connected late.
  // A ConIn the table could not fill waits for the next boot's fill: made
  // here from the keyboard alone, it would keep the table's devices out.
  const auto *UsbKeyboard = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Hooks);
  if (GetPlatformSettingBool(UsbDeferredConnectToken) && IsPlatformModeFlagSet()) {
    (VOID) UpdateConsoleVariable(ConsoleKindConIn, NULL, UsbKeyboard);
  } else if (!ConInUnfilled) {
    (VOID) UpdateConsoleVariable(ConsoleKindConIn, UsbKeyboard, NULL);
  }
  if (Hooks != NULL) {
    if (auto Register = HookAt<PLATFORM_VOID_HOOK>(Hooks, PlatformBdsHooksRegisterRemoteConsoleNotifyOffset)) {
      Register();
    }
  }
  OverrideConsoles(BootMode);
  // A data size of 0 deletes the variable, so its value does not carry over to the next boot.
  gRT->SetVariable(const_cast<CHAR16 *>(u"CapsuleUpdateData"), const_cast<EFI_GUID *>(&gEfiCapsuleVendorGuid),
                   EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, 0, NULL);

  RegisterBootHotKeys();
  if (Hooks != NULL) {
    if (auto Query = HookAt<PLATFORM_BOOLEAN_HOOK>(Hooks, PlatformBdsHooksQueryRemoteSetupRequestOffset)) {
      Query();
    }
    if (auto Register = HookAt<PLATFORM_VOID_HOOK>(Hooks, PlatformBdsHooksRegisterRemoteHotKeysOffset)) {
      Register();
    }
  }
  // The last call before end of DXE; work that must come before that signal has to be done by the
  // time it returns.
  if (auto *PreEndOfDxe = static_cast<PRE_END_OF_DXE_PROTOCOL *>(LocateOptionalProtocol(&PreEndOfDxeProtocolGuid))) {
    PreEndOfDxe->BeforeEndOfDxe(PreEndOfDxe, FALSE);
  }
  SignalEndOfDxe();
  EFI_HANDLE LockHandle = NULL;
  // The first NULL is the marker's interface and the second ends the argument list. The casts
  // matter in a variadic call: a bare NULL may be passed as an int, narrower than the pointer that
  // is read back.
  gBS->InstallMultipleProtocolInterfaces(&LockHandle, &gEfiDxeSmmReadyToLockProtocolGuid, static_cast<VOID *>(NULL),
                                         static_cast<VOID *>(NULL));
  SignalProtocolInstall(&AfterReadyToLockGuid);
  // The reset waits until the lock has been announced, and both the setting and the platform must
  // agree to it. ResetSystem does not return, so nothing below runs in that case.
  if (GetTokenSpaceSettingBool(&PlatformStateTokenSpaceGuid, ColdResetAfterLockToken) && IsPlatformResetAllowed()) {
    gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, NULL);
  }
  // Deferred images start only now, with end of DXE signalled and the lock marker installed;
  // moving this call up would run them before both.
  RunDeferredImages();

  // The size test guards the read of byte 1. The OR keeps the other flags: 0x03 becomes 0x23.
  if (gQxDeviceOptionsSize > 1 && gQxDeviceOptions[1] != 0) {
    (VOID) SetPlatformSetting8(DeviceOptionFlagsToken, static_cast<UINT8>(GetPlatformSetting8(DeviceOptionFlagsToken) |
                                                                          DeviceOptionFlagsFromSetup));
  }
  if (IsLanRemoteWake()) {
    (VOID) SetTokenSpaceSettingBool(&WakeStateTokenSpaceGuid, WokenByLanFlagToken, TRUE);
  }
  (VOID) ConnectUsbHostControllers(FALSE);
}
