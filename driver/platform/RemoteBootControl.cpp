/*
 * Connects the boot to an optional remote-control service: its console is added to or taken from
 * the console variables, its hot keys are registered on text input devices, and its boot requests
 * are carried out. The work is split between notifications, which react when the remote console or
 * an input device appears, and plain calls made at a given point of the boot. Each entry point
 * looks the service up again and falls back to a harmless default when it is absent. The only
 * state kept is the registration for input devices.
 */
#include "driver/platform/RemoteBootControl.h"

#include <qx/PlatformInitServices.h>

#include "driver/boot/FvApplication.h"
#include "driver/boot/LaunchParameter.h"
#include "driver/bootopt/BootOptionRefresh.h"
#include "driver/connect/ConnectController.h"
#include "driver/connect/ConsoleVariables.h"
#include "driver/firmware/FirmwareContext.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/lib/ProtocolLookup.h"
#include "driver/platform/ConsolePathFilter.h"

// Set by RegisterRemoteHotKeys and used by RemoteHotKeyNotify to ask which input devices are new.
static VOID *gRemoteHotKeyRegistration;

// The remote-media controller: PciRoot(0)/Pci(0x16,0x2).
static constexpr UINT8 RemoteMediaControllerPath[] = {
    0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x03, 0x0A, 0x00, 0x00, 0x00, 0x00,  // PciRoot(0)
    0x01, 0x01, 0x06, 0x00, 0x02, 0x16,                                      // Pci(0x16,0x2)
    0x7F, 0xFF, 0x04, 0x00,
};

// Remote viewers show 80x24.
static constexpr UINTN RemoteColumns = 80;
static constexpr UINTN RemoteRows = 24;

static REMOTE_BOOT_CONTROL_PROTOCOL *RemoteBootControl() {
  return static_cast<REMOTE_BOOT_CONTROL_PROTOCOL *>(LocateOptionalProtocol(&RemoteBootControlProtocolGuid));
}

// The platform keeps remote keys away in some boot modes.
static BOOLEAN RemoteKeysSuppressed() {
  // Any one of the three flags suppresses the keys; without the flags protocol they are allowed.
  const auto *Flags = static_cast<const UINT8 *>(LocateOptionalProtocol(&PlatformBootFlagsProtocolGuid));
  return Flags != NULL && (Flags[PlatformBootFlagsModeByte] == PlatformBootFlagsNoRemoteKeysMode ||
                           (Flags[PlatformBootFlagsByte11] & 0x01) != 0 || (Flags[PlatformBootFlagsByte8] & 0x20) != 0);
}

VOID ResetRemoteBootControl(VOID) { gRemoteHotKeyRegistration = NULL; }

BOOLEAN EFIAPI NoRemoteMediaBoot(VOID) {
  REMOTE_BOOT_CONTROL_PROTOCOL *Remote = RemoteBootControl();
  // The question is negative, so a missing service answers TRUE.
  return Remote == NULL || !Remote->RemoteMediaBootRequested();
}

VOID EFIAPI RegisterRemoteConsoleNotify(VOID) {
  // Without the event the remote console is never added.
  (VOID) CreateProtocolNotifyEvent(&RemoteConsoleReadyProtocolGuid, RemoteConsoleNotify, NULL, NULL);
}

VOID EFIAPI BootModeHook(VOID *Context) {}

VOID EFIAPI RemoteConsoleNotify(EFI_EVENT Event, VOID *Context) {
  REMOTE_BOOT_CONTROL_PROTOCOL *Remote = RemoteBootControl();
  if (Remote == NULL) {
    return;
  }
  // Done before the console is asked for, so local input is emptied or restored even when the
  // service has no remote console to offer.
  OverrideGlobalVariable(
      u"ConIn", &RemoteConInOverrideGuid,
      Remote->EmptyLocalInput() ? EmptyConsoleProvider : static_cast<GLOBAL_VARIABLE_PROVIDER>(NULL));
  EFI_DEVICE_PATH_PROTOCOL *Console = NULL;
  if (!Remote->GetRemoteConsole(&Console) || Console == NULL) {
    return;
  }
  const BOOLEAN Active = Remote->RemoteConsoleActive();
  if (Active) {
    EFI_HANDLE Handle = NULL;
    gBS->InstallProtocolInterface(&Handle, const_cast<EFI_GUID *>(&RemoteConsoleActiveProtocolGuid),
                                  EFI_NATIVE_INTERFACE, NULL);
  }
  static constexpr UINTN Kinds[] = {ConsoleKindConIn, ConsoleKindConOut, ConsoleKindErrOut};
  // An active console is added to all three variables and an inactive one is removed from them, so
  // a console stored by an earlier boot does not linger.
  for (UINTN Kind : Kinds) {
    (VOID) UpdateConsoleVariable(Kind, Active ? Console : NULL, Active ? NULL : Console);
  }
}

VOID EFIAPI RegisterRemoteHotKeys(VOID) {
  CreateTextInputExNotifyEvent(RemoteHotKeyNotify, &gRemoteHotKeyRegistration);
}

VOID EFIAPI RemoteHotKeyNotify(EFI_EVENT Event, VOID *Context) {
  // Checked at each notification and not at registration, so the flags in force when a device
  // appears decide.
  if (RemoteKeysSuppressed()) {
    return;
  }
  REMOTE_BOOT_CONTROL_PROTOCOL *Remote = RemoteBootControl();
  UINTN Count = 0;
  EFI_KEY_DATA *Keys = NULL;
  if (Remote == NULL || EFI_ERROR(Remote->GetRemoteHotKeys(&Count, &Keys)) || (Keys == NULL && Count != 0)) {
    return;
  }
  // Each LocateHandle call yields one handle not yet reported for this registration, and an error
  // ends the loop. One notification may stand for several new devices, so all must be drained
  // here. Handle and Size are set anew each time because the call writes to both.
  for (;;) {
    EFI_HANDLE Handle = NULL;
    UINTN Size = sizeof(Handle);
    if (EFI_ERROR(gBS->LocateHandle(ByRegisterNotify, NULL, gRemoteHotKeyRegistration, &Size, &Handle))) {
      return;
    }
    EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *TextInEx = NULL;
    if (EFI_ERROR(gBS->HandleProtocol(Handle, const_cast<EFI_GUID *>(&gEfiSimpleTextInputExProtocolGuid),
                                      reinterpret_cast<VOID **>(&TextInEx)))) {
      // The handle has already been consumed, so going on fetches the next one and cannot loop on
      // this one.
      continue;
    }
    for (UINTN Index = 0; Index < Count; ++Index) {
      VOID *NotifyHandle = NULL;
      TextInEx->RegisterKeyNotify(TextInEx, &Keys[Index], RemoteKeyPressed, &NotifyHandle);
    }
  }
}

EFI_STATUS EFIAPI RemoteKeyPressed(EFI_KEY_DATA *KeyData) {
  REMOTE_BOOT_CONTROL_PROTOCOL *Remote = RemoteBootControl();
  return Remote != NULL ? Remote->RemoteKeyPressed(KeyData) : EFI_NOT_FOUND;
}

BOOLEAN EFIAPI QueryRemoteSetupRequest(VOID) {
  REMOTE_BOOT_CONTROL_PROTOCOL *Remote = RemoteBootControl();
  return Remote != NULL && Remote->FirmwareMenuRequested();
}

// Serves at most one request per call: a pause comes before the firmware menu, and the menu before
// remote media. A menu request ends the call even when setup access is refused.
VOID EFIAPI ProcessRemoteBootRequest(VOID) {
  REMOTE_BOOT_CONTROL_PROTOCOL *Remote = RemoteBootControl();
  if (Remote == NULL) {
    return;
  }
  if (Remote->PauseRequested()) {
    if (gST->ConIn != NULL) {
      UINTN Index = 0;
      // Waits for a key without reading it, so the keystroke is left for the next reader of ConIn.
      gBS->WaitForEvent(1, &gST->ConIn->WaitForKey, &Index);
    }
    return;
  }
  if (Remote->FirmwareMenuRequested()) {
    auto *Setup = static_cast<SETUP_ACCESS_PROTOCOL *>(LocateOptionalProtocol(&SetupAccessProtocolGuid));
    if (Setup != NULL && Setup->CheckAccess() == EFI_SUCCESS) {
      // The remote request gets the plain code, without SmmHandoffData.
      const UINT16 LaunchCode = LaunchCodeStartupMenu;
      (VOID) LaunchFvApplication(&FirmwareMenuAppGuid, &LaunchCode, sizeof(LaunchCode));
    }
    return;
  }
  // The order matters: the controller is connected first, then everything below it, so that remote
  // drives exist when the boot options are refreshed. The service is told last, and also when the
  // controller could not be connected.
  if (Remote->RemoteMediaBootRequested()) {
    EFI_HANDLE Handle = NULL;
    if (!EFI_ERROR(ConnectDevicePath(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(RemoteMediaControllerPath),
                                     &Handle, FALSE))) {
      gBS->ConnectController(Handle, NULL, NULL, TRUE);
    }
    RefreshBootOptions();
    Remote->RemoteMediaPrepared();
  }
}

VOID EFIAPI SelectRemoteTextMode(VOID) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = gST->ConOut;
  REMOTE_BOOT_CONTROL_PROTOCOL *Remote = RemoteBootControl();
  if (Out == NULL || Out->Mode == NULL || Remote == NULL || !Remote->RemoteConsoleActive()) {
    return;
  }
  // An exact 80x24 mode ends the search. Otherwise the last 80-column mode wins, whatever its
  // rows: with 80x25, 80x50 and 100x31 as modes 0 to 2, mode 1 is chosen. With no such mode both
  // stay -1 and the mode is left alone.
  INT32 Chosen = -1;
  INT32 Widest80 = -1;
  for (INT32 Mode = 0; Mode < Out->Mode->MaxMode; ++Mode) {
    UINTN Columns = 0;
    UINTN Rows = 0;
    if (EFI_ERROR(Out->QueryMode(Out, static_cast<UINTN>(Mode), &Columns, &Rows)) || Columns != RemoteColumns) {
      continue;
    }
    if (Rows == RemoteRows) {
      Chosen = Mode;
      break;
    }
    Widest80 = Mode;
  }
  if (Chosen < 0) {
    Chosen = Widest80;
  }
  // SetMode clears the screen, so it is not called for the mode already in use.
  if (Chosen >= 0 && Chosen != Out->Mode->Mode) {
    Out->SetMode(Out, static_cast<UINTN>(Chosen));
  }
}
