#include "driver/connect/ConnectController.h"

#include <qx/BootActionQuery.h>
#include <qx/BootRefresh.h>
#include <qx/HardwareAccess.h>
#include <qx/PlatformBdsHooks.h>
#include <uefi/Protocol/PciRootBridgeIo.h>

#include "driver/connect/ConsoleVariables.h"
#include "driver/connect/GopDevicePath.h"
#include "driver/connect/PciClass.h"
#include "driver/devicepath/DevicePath.h"
#include "driver/devicepath/DevicePathCompare.h"
#include "driver/devicepath/DevicePathNode.h"
#include "driver/firmware/FirmwareContext.h"
#include "driver/lib/BaseMemory.h"
#include "driver/lib/BdsCompiler.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"
#include "driver/lib/VariableRead.h"
#include "driver/settings/DynamicSettings.h"

static constexpr UINT32 BootActionNone = 5;
static constexpr UINT32 BootActionPlatformMode = 1;

static EFI_TPL CurrentTpl() {
  EFI_TPL Tpl = gBS->RaiseTPL(TPL_HIGH_LEVEL);
  gBS->RestoreTPL(Tpl);
  return Tpl;
}

BDS_NODISCARD static EFI_STATUS DispatchDrivers() {
  if (gFirmwareContext.DxeServices == NULL) {
    return EFI_NOT_FOUND;
  }
  return gFirmwareContext.DxeServices->Dispatch();
}

static BOOLEAN IsProtocolInstalled(const EFI_GUID *Protocol, VOID **Interface) {
  VOID *Found = NULL;
  EFI_STATUS Status = gBS->LocateProtocol(const_cast<EFI_GUID *>(Protocol), NULL, &Found);
  if (Interface != NULL) {
    *Interface = EFI_ERROR(Status) ? NULL : Found;
  }
  return !EFI_ERROR(Status);
}

// FALSE when the platform gives no access to the CMOS.
static BOOLEAN ReadExtendedCmos(UINT8 Index, UINT8 *Value) {
  QX_HARDWARE_ACCESS_PROTOCOL *Hardware = NULL;
  if (!IsProtocolInstalled(&gQxHardwareAccessProtocolGuid, reinterpret_cast<VOID **>(&Hardware)) || Hardware == NULL) {
    return FALSE;
  }
  Hardware->IoWrite8(Hardware, CmosExtendedIndexPort, Index);
  *Value = Hardware->IoRead8(Hardware, CmosExtendedDataPort);
  return TRUE;
}

VOID ConnectAllControllers(VOID) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = NULL;
  if (!EFI_ERROR(gBS->LocateHandleBuffer(AllHandles, NULL, NULL, &Count, &Handles))) {
    for (UINTN Index = 0; Index < Count; Index++) {
      // Connection results are ignored: what did not connect is absent.
      (VOID) gBS->ConnectController(Handles[Index], NULL, NULL, TRUE);
    }
    FreePool(Handles);
  }
  // EFI_NOT_FOUND without the DXE services table, or nothing new to dispatch.
  (VOID) DispatchDrivers();
}

BOOLEAN IsFailedStartStatus(EFI_STATUS Status) { return Status == EFI_OUT_OF_RESOURCES || Status == EFI_DEVICE_ERROR; }

EFI_STATUS ConnectDevicePath(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, EFI_HANDLE *MatchingHandle,
                             BOOLEAN Recursive) {
  if (DevicePath == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  const EFI_TPL Tpl = CurrentTpl();
  EFI_HANDLE Previous = NULL;
  EFI_STATUS PreviousConnect = EFI_SUCCESS;
  for (;;) {
    EFI_DEVICE_PATH_PROTOCOL *Remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(DevicePath);
    EFI_HANDLE Handle = NULL;
    EFI_STATUS Status = gBS->LocateDevicePath(const_cast<EFI_GUID *>(&gEfiDevicePathProtocolGuid), &Remaining, &Handle);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    if (Handle == Previous) {
      // A driver that could not start on the controller stopped the walk: the
      // device is there, and the caller must not take it for an absent one.
      if (IsFailedStartStatus(PreviousConnect)) {
        return PreviousConnect;
      }
      // No progress: only new drivers can take the walk further, and those
      // may be dispatched only outside notify functions.
      if (Tpl != TPL_APPLICATION) {
        return EFI_NOT_FOUND;
      }
      EFI_STATUS DispatchStatus = DispatchDrivers();
      if (EFI_ERROR(DispatchStatus)) {
        return DispatchStatus;
      }
    }
    Previous = Handle;
    const BOOLEAN Reached = IsDevicePathEnd(Remaining);
    // Whether a driver took the controller shows in the next search; only a
    // failed start is kept, for when that search makes no progress.
    PreviousConnect = gBS->ConnectController(Handle, NULL, Reached ? NULL : Remaining, Recursive);
    if (MatchingHandle != NULL) {
      *MatchingHandle = Handle;
    }
    if (Reached) {
      return Status;
    }
  }
}

EFI_STATUS ConnectUsbShortFormPath(const EFI_DEVICE_PATH_PROTOCOL *UsbNode) {
  if (UsbNode == NULL || !(IsDevicePathNodeType(UsbNode, MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP) ||
                           IsDevicePathNodeType(UsbNode, MESSAGING_DEVICE_PATH, MSG_USB_WWID_DP))) {
    return EFI_INVALID_PARAMETER;
  }
  BOOLEAN AnySucceeded = FALSE;
  // AnySucceeded carries the outcome the caller needs.
  (VOID)
      ConnectPciControllers(IsUsbHostController, const_cast<EFI_DEVICE_PATH_PROTOCOL *>(UsbNode), FALSE, &AnySucceeded);
  return AnySucceeded ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS ConnectUsbHostControllers(BOOLEAN Force) {
  if (!Force && GetPlatformSettingBool(UsbDeferredConnectToken) && IsPlatformModeFlagSet()) {
    return EFI_NOT_STARTED;
  }
  return ConnectPciControllers(IsUsbHostController, NULL, TRUE, NULL);
}

VOID ConnectPlatformDevices(VOID) {
  UINT8 *Hooks = NULL;
  if (IsProtocolInstalled(&PlatformBdsHooksProtocolGuid, reinterpret_cast<VOID **>(&Hooks)) && Hooks != NULL) {
    const auto *Table =
        reinterpret_cast<const PLATFORM_CONNECT_ENTRY *>(ReadUnaligned64(Hooks + PlatformBdsHooksConnectTableOffset));
    const auto *SataPath = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(
        ReadUnaligned64(Hooks + PlatformBdsHooksSataControllerPathOffset));
    for (const PLATFORM_CONNECT_ENTRY *Entry = Table; Entry != NULL && Entry->DevicePath != NULL; Entry++) {
      EFI_HANDLE Handle = NULL;
      EFI_STATUS Status = ConnectDevicePath(Entry->DevicePath, &Handle, static_cast<UINT8>(Entry->Recursive) != 0);
      if (!EFI_ERROR(Status) && SataPath != NULL &&
          (Entry->DevicePath == SataPath || IsSameDevicePath(Entry->DevicePath, SataPath))) {
        // Connection results are ignored: what did not connect is absent.
        (VOID) gBS->ConnectController(Handle, NULL, NULL, FALSE);
      }
    }
  }
  // Connection results are ignored, as for the rest of the platform list.
  (VOID) ConnectPciControllers(IsNvmExpressController, NULL, FALSE, NULL);
}

EFI_STATUS ConnectFirstVideoController(VOID) {
  UINTN BridgeCount = 0;
  EFI_HANDLE *Bridges = NULL;
  EFI_HANDLE Video = NULL;
  if (!EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, const_cast<EFI_GUID *>(&gEfiPciRootBridgeIoProtocolGuid), NULL,
                                         &BridgeCount, &Bridges))) {
    for (UINTN Bridge = 0; Bridge < BridgeCount && Video == NULL; Bridge++) {
      // Connection results are ignored: what did not connect is absent.
      (VOID) gBS->ConnectController(Bridges[Bridge], NULL, NULL, FALSE);
      UINTN Count = 0;
      EFI_HANDLE *Handles = NULL;
      if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, const_cast<EFI_GUID *>(&gEfiPciIoProtocolGuid), NULL, &Count,
                                            &Handles))) {
        continue;
      }
      for (UINTN Index = 0; Index < Count && Video == NULL; Index++) {
        if (IsVgaController(Handles[Index])) {
          Video = Handles[Index];
        }
      }
      FreePool(Handles);
    }
    FreePool(Bridges);
  }
  if (Video == NULL) {
    return EFI_NOT_FOUND;
  }

  // Connection results are ignored: what did not connect is absent.
  (VOID) gBS->ConnectController(Video, NULL, NULL, FALSE);
  EFI_DEVICE_PATH_PROTOCOL *OutputPath = GetGopDevicePath(Video);
  if (OutputPath == NULL) {
    OutputPath = DuplicateDevicePath(DevicePathFromHandle(Video));
  }
  if (OutputPath == NULL) {
    return EFI_NOT_FOUND;
  }
  // The display is connected either way; ConOut names it from the next boot on.
  (VOID) UpdateConsoleVariable(ConsoleKindConOut, OutputPath, NULL);
  FreePool(OutputPath);
  return gBS->ConnectController(Video, NULL, NULL, TRUE);
}

BOOLEAN IsPlatformModeFlagSet(VOID) {
  if (IsProtocolInstalled(&BootRefreshEnableProtocolGuid, NULL)) {
    return FALSE;
  }
  UINT8 Register = 0;
  if (!ReadExtendedCmos(CmosPlatformModeRegister, &Register) || (Register & 0x01) == 0) {
    return FALSE;
  }
  BOOT_ACTION_QUERY_PROTOCOL *Query = NULL;
  if (!IsProtocolInstalled(&BootActionQueryProtocolGuid, reinterpret_cast<VOID **>(&Query)) || Query == NULL) {
    return TRUE;
  }
  UINT32 Action = BootActionNone;
  if (EFI_ERROR(Query->QueryAction(&Action))) {
    return TRUE;
  }
  return Action == BootActionPlatformMode;
}
