/*
 * Rebuilds a console device path without the instances that should not serve as a console.
 * FilterConsolePaths decides once, from the first BootOrder entry, whether USB stays, then splits
 * the path into instances, tests each with KeepInstance and appends the survivors to a new pool
 * path. EmptyConsoleProvider has the same signature and simply yields an empty value.
 */
#include "driver/platform/ConsolePathFilter.h"

#include "driver/bootopt/LoadOption.h"
#include "driver/bootopt/LoadOptionVariable.h"
#include "driver/devicepath/DevicePath.h"
#include "driver/devicepath/DevicePathInstance.h"
#include "driver/devicepath/DevicePathNode.h"
#include "driver/lib/BaseMemory.h"
#include "driver/lib/PoolMemory.h"
#include "driver/lib/VariableRead.h"

static constexpr UINT32 SerialPortHid = 0x050141D0;  // PNP0501

static BOOLEAN IsUsbNode(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return IsDevicePathNodeType(Node, MESSAGING_DEVICE_PATH, MSG_USB_DP) ||
         IsDevicePathNodeType(Node, MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP);
}

static BOOLEAN FirstBootOptionIsUsb() {
  UINTN Size = 0;
  auto *Order = static_cast<UINT8 *>(GetVariableAndSize(u"BootOrder", &gEfiGlobalVariableGuid, &Size));
  if (Order == NULL) {
    return FALSE;
  }
  BOOLEAN Usb = FALSE;
  BDS_LOAD_OPTION Option;
  // BootOrder is an array of 16-bit option numbers, of which only the first counts here. A value
  // shorter than two bytes, or an option that does not load, is treated as not USB.
  if (Size >= sizeof(UINT16) && !EFI_ERROR(LoadBootOptionByNumber(ReadUnaligned16(Order), &Option))) {
    for (const EFI_DEVICE_PATH_PROTOCOL *Node = Option.FilePath; Node != NULL && !IsDevicePathEnd(Node);
         Node = NextDevicePathNode(Node)) {
      if (IsUsbNode(Node)) {
        Usb = TRUE;
        break;
      }
    }
    FreeLoadOption(&Option);
  }
  FreePool(Order);
  return Usb;
}

// Dropped: a serial port anywhere in the instance, and USB unless kept.
static BOOLEAN KeepInstance(const EFI_DEVICE_PATH_PROTOCOL *Instance, BOOLEAN KeepUsb) {
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Instance; !IsDevicePathEndType(Node); Node = NextDevicePathNode(Node)) {
    // The hardware id is the four bytes behind the 4-byte node header, so a node shorter than 8
    // bytes has none to read.
    if (IsDevicePathNodeType(Node, ACPI_DEVICE_PATH, ACPI_DP) && DevicePathNodeLength(Node) >= 8 &&
        ReadUnaligned32(reinterpret_cast<const UINT8 *>(Node) + 4) == SerialPortHid) {
      return FALSE;
    }
    if (!KeepUsb && IsUsbNode(Node)) {
      return FALSE;
    }
  }
  return TRUE;
}

VOID FilterConsolePaths(VOID **Value, UINTN *Size) {
  if (Value == NULL || Size == NULL) {
    return;
  }
  const BOOLEAN KeepUsb = FirstBootOptionIsUsb();
  EFI_DEVICE_PATH_PROTOCOL *Filtered = NULL;
  auto *Cursor = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(*Value);
  // Validated against its size first, because the walks below trust node lengths and end nodes. An
  // invalid or missing path ends up as NULL with size 0.
  if (Cursor != NULL && IsDevicePathValid(Cursor, *Size)) {
    while (EFI_DEVICE_PATH_PROTOCOL *Instance = NextDevicePathInstanceCopy(&Cursor, NULL, NULL)) {
      if (KeepInstance(Instance, KeepUsb)) {
        EFI_DEVICE_PATH_PROTOCOL *Grown = AppendDevicePathInstance(Filtered, Instance);
        // Appending yields a new path, so the previous one is freed. If it fails, this instance is
        // left out and those gathered so far are kept.
        if (Grown != NULL) {
          FreePool(Filtered);
          Filtered = Grown;
        }
      }
      FreePool(Instance);
    }
  }
  // The old value stays the caller's: OverrideGlobalVariable frees it.
  *Value = Filtered;
  *Size = Filtered != NULL ? GetDevicePathSize(Filtered) : 0;
}

VOID EmptyConsoleProvider(VOID **Value, UINTN *Size) {
  if (Value == NULL || Size == NULL) {
    return;
  }
  *Value = NULL;
  *Size = 0;
}
