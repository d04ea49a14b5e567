#include "driver/connect/ConsoleConnect.h"

#include <uefi/Protocol/GraphicsOutput.h>
#include <uefi/Protocol/SimpleTextIn.h>
#include <uefi/Protocol/SimpleTextOut.h>

#include "driver/connect/ConnectController.h"
#include "driver/devicepath/DevicePath.h"
#include "driver/devicepath/DevicePathInstance.h"
#include "driver/devicepath/DevicePathNode.h"
#include "driver/lib/BaseMemory.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"
#include "driver/lib/VariableRead.h"

// The node where a display instance is cut so that it ends at the display
// controller: the first ACPI _ADR node, or a hardware Controller node
// directly followed by one. NULL when the instance names no display output.
static EFI_DEVICE_PATH_PROTOCOL *FindGraphicsChildNode(EFI_DEVICE_PATH_PROTOCOL *Instance) {
  for (EFI_DEVICE_PATH_PROTOCOL *Node = Instance; !IsDevicePathEnd(Node); Node = NextDevicePathNode(Node)) {
    if (IsDevicePathNodeType(Node, ACPI_DEVICE_PATH, ACPI_ADR_DP)) {
      return Node;
    }
    EFI_DEVICE_PATH_PROTOCOL *Next = NextDevicePathNode(Node);
    if (IsDevicePathNodeType(Node, HARDWARE_DEVICE_PATH, HW_CONTROLLER_DP) && !IsDevicePathEnd(Next) &&
        IsDevicePathNodeType(Next, ACPI_DEVICE_PATH, ACPI_ADR_DP)) {
      return Node;
    }
  }
  return NULL;
}

// Connects one instance; TRUE when it was connected. An instance whose device
// is absent is removed from the variable of Kind.
static BOOLEAN ConnectConsoleInstance(UINTN Kind, EFI_DEVICE_PATH_PROTOCOL *Instance) {
  if (IsDevicePathNodeType(Instance, MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP) ||
      IsDevicePathNodeType(Instance, MESSAGING_DEVICE_PATH, MSG_USB_WWID_DP)) {
    return !EFI_ERROR(ConnectUsbShortFormPath(Instance));
  }
  EFI_STATUS Status;
  EFI_DEVICE_PATH_PROTOCOL *Cut = FindGraphicsChildNode(Instance);
  if (Cut != NULL) {
    SetDevicePathEndNode(Cut);
    EFI_HANDLE Display = NULL;
    Status = ConnectDevicePath(Instance, &Display, FALSE);
    if (!EFI_ERROR(Status)) {
      // Connection results are ignored: what did not connect is absent.
      (VOID) gBS->ConnectController(Display, NULL, NULL, TRUE);
    }
  } else {
    Status = ConnectDevicePath(Instance, NULL, FALSE);
  }
  if (IsFailedStartStatus(Status)) {
    // The device is there but could not be started this time (memory ran
    // short, a device error): kept, so that the next boot tries it again.
    return FALSE;
  }
  if (EFI_ERROR(Status)) {
    // Pruned now, so that the next boot does not try it again; a cut
    // instance takes every instance behind the same controller with it.
    // If the variable cannot be rewritten the instance is tried again next boot.
    (VOID) UpdateConsoleVariable(Kind, NULL, Instance);
    return FALSE;
  }
  return TRUE;
}

// TRUE when some handle carries both a graphics output and a device path,
// and when that cannot be told (the handle buffer could not be allocated):
// a display taken for missing would be written into ConOut again.
static BOOLEAN HasGraphicsOutput() {
  UINTN Count = 0;
  EFI_HANDLE *Handles = NULL;
  const EFI_STATUS Status = gBS->LocateHandleBuffer(
      ByProtocol, const_cast<EFI_GUID *>(&gEfiGraphicsOutputProtocolGuid), NULL, &Count, &Handles);
  if (EFI_ERROR(Status)) {
    return Status != EFI_NOT_FOUND;
  }
  BOOLEAN Found = FALSE;
  for (UINTN Index = Count; Index > 0 && !Found; Index--) {
    VOID *Path = NULL;
    Found =
        !EFI_ERROR(gBS->HandleProtocol(Handles[Index - 1], const_cast<EFI_GUID *>(&gEfiDevicePathProtocolGuid), &Path));
  }
  FreePool(Handles);
  return Found;
}

EFI_STATUS ConnectConsoleVariable(UINTN Kind) {
  if (Kind > ConsoleKindErrOut) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Size = 0;
  auto *Value = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(
      GetVariableAndSize(ConsoleVariableName(Kind), &gEfiGlobalVariableGuid, &Size));
  if (Value == NULL) {
    return EFI_UNSUPPORTED;
  }
  if (!IsDevicePathValid(Value, Size)) {
    FreePool(Value);
    return EFI_UNSUPPORTED;
  }

  BOOLEAN Connected = FALSE;
  EFI_DEVICE_PATH_PROTOCOL *Cursor = Value;
  UINTN Skipped = 0;
  // Each instance comes back as its own path, cut at its first end node.
  while (EFI_DEVICE_PATH_PROTOCOL *Instance = NextDevicePathInstanceCopy(&Cursor, NULL, &Skipped)) {
    if (ConnectConsoleInstance(Kind, Instance)) {
      Connected = TRUE;
    }
    FreePool(Instance);
  }
  FreePool(Value);

  EFI_STATUS Status = Connected ? EFI_SUCCESS : EFI_NOT_FOUND;
  // An instance passed over for lack of memory may be the display: ConOut is
  // not known to lack one, and the first VGA controller must not replace it.
  if (Kind == ConsoleKindConOut && Skipped == 0 && !HasGraphicsOutput() && !EFI_ERROR(ConnectFirstVideoController())) {
    Status = EFI_SUCCESS;
  }
  return Status;
}

BOOLEAN UpdateSystemTableConsole(const CHAR16 *Name, const EFI_GUID *Protocol, EFI_HANDLE *Handle, VOID **Interface) {
  if (*Handle != NULL) {
    VOID *Current = NULL;
    if (!EFI_ERROR(gBS->HandleProtocol(*Handle, const_cast<EFI_GUID *>(Protocol), &Current)) && Current == *Interface) {
      return FALSE;
    }
  }
  UINTN Size = 0;
  auto *Value = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(GetVariableAndSize(Name, &gEfiGlobalVariableGuid, &Size));
  if (Value == NULL) {
    return FALSE;
  }
  BOOLEAN Changed = FALSE;
  if (IsDevicePathValid(Value, Size)) {
    EFI_DEVICE_PATH_PROTOCOL *Cursor = Value;
    EFI_DEVICE_PATH_PROTOCOL *Instance = NULL;
    while (!Changed && (Instance = NextDevicePathInstanceCopy(&Cursor, NULL, NULL)) != NULL) {
      EFI_DEVICE_PATH_PROTOCOL *Remaining = Instance;
      EFI_HANDLE Found = NULL;
      VOID *FoundInterface = NULL;
      if (!EFI_ERROR(gBS->LocateDevicePath(const_cast<EFI_GUID *>(Protocol), &Remaining, &Found)) &&
          !EFI_ERROR(gBS->HandleProtocol(Found, const_cast<EFI_GUID *>(Protocol), &FoundInterface))) {
        *Handle = Found;
        *Interface = FoundInterface;
        Changed = TRUE;
      }
      FreePool(Instance);
    }
  }
  FreePool(Value);
  if (Changed && CompareGuid(Protocol, &gEfiSimpleTextOutProtocolGuid)) {
    auto *Output = static_cast<EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *>(*Interface);
    if (Output->Mode != NULL && Output->Mode->Mode == -1) {
      (VOID) Output->SetMode(Output, 0);  // the console keeps the mode it has
    }
  }
  return Changed;
}

VOID ConnectAllConsoles(VOID) {
  // A console that cannot be connected is simply absent.
  (VOID) ConnectConsoleVariable(ConsoleKindConOut);
  (VOID) ConnectConsoleVariable(ConsoleKindConIn);
  (VOID) ConnectConsoleVariable(ConsoleKindErrOut);

  BOOLEAN Changed = FALSE;
  Changed |= UpdateSystemTableConsole(u"ConIn", &gEfiSimpleTextInProtocolGuid, &gST->ConsoleInHandle,
                                      reinterpret_cast<VOID **>(&gST->ConIn));
  Changed |= UpdateSystemTableConsole(u"ConOut", &gEfiSimpleTextOutProtocolGuid, &gST->ConsoleOutHandle,
                                      reinterpret_cast<VOID **>(&gST->ConOut));
  Changed |= UpdateSystemTableConsole(u"ErrOut", &gEfiSimpleTextOutProtocolGuid, &gST->StandardErrorHandle,
                                      reinterpret_cast<VOID **>(&gST->StdErr));
  if (Changed) {
    gST->Hdr.CRC32 = 0;
    gBS->CalculateCrc32(gST, gST->Hdr.HeaderSize, &gST->Hdr.CRC32);
  }
}
