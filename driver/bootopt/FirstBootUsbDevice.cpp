/*
 * Connects USB host controllers ahead of time when the first boot option lies on USB.
 * ConnectFirstBootUsbDevice narrows the case step by step, from platform flag and boot mode
 * through the first BootOrder entry and its stored option to a USB node in the option's path. A
 * step that does not hold ends the work quietly, and the caller gets no result.
 */
#include "driver/bootopt/FirstBootUsbDevice.h"

#include <uefi/GlobalVariable.h>

#include "driver/bootopt/LoadOption.h"
#include "driver/bootopt/LoadOptionVariable.h"
#include "driver/connect/ConnectController.h"
#include "driver/connect/PciClass.h"
#include "driver/devicepath/DevicePath.h"
#include "driver/devicepath/DevicePathNode.h"
#include "driver/lib/BaseMemory.h"
#include "driver/lib/PoolMemory.h"
#include "driver/lib/VariableRead.h"

static BOOLEAN IsUsbDeviceNode(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return IsDevicePathNodeType(Node, MESSAGING_DEVICE_PATH, MSG_USB_DP) ||
         IsDevicePathNodeType(Node, MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP);
}

// The first USB or USB class node of Path, or NULL.
static const EFI_DEVICE_PATH_PROTOCOL *FindUsbDeviceNode(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  // End-of-instance nodes do not stop the walk, which lets the ConIn check see every instance.
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Path; Node != NULL && !IsDevicePathEnd(Node);
       Node = NextDevicePathNode(Node)) {
    if (IsUsbDeviceNode(Node)) {
      return Node;
    }
  }
  return NULL;
}

// TRUE when any instance of the multi-instance Path holds a USB or USB class
// node.
static BOOLEAN HasUsbDeviceNodeAnywhere(const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN Size) {
  // The walk follows the lengths stored in the path, so the path must first prove valid within
  // Size.
  return IsDevicePathValid(Path, Size) && FindUsbDeviceNode(Path) != NULL;
}

VOID ConnectFirstBootUsbDevice(UINT32 BootMode) {
  if (!IsPlatformModeFlagSet() || !(BootMode == 0 || BootMode == 1 || BootMode == 5)) {
    return;
  }
  UINTN Size = 0;
  auto *BootOrder = static_cast<UINT8 *>(GetVariableAndSize(u"BootOrder", &gEfiGlobalVariableGuid, &Size));
  if (BootOrder == NULL) {
    return;
  }
  // A variable shorter than one number has no first option. Both values are taken before the
  // buffer is freed.
  const BOOLEAN HasFirst = Size >= sizeof(UINT16);
  const UINT16 First = HasFirst ? ReadUnaligned16(BootOrder) : 0;
  FreePool(BootOrder);
  if (!HasFirst) {
    return;
  }

  BDS_LOAD_OPTION Option = {};
  if (EFI_ERROR(LoadBootOptionByNumber(First, &Option))) {
    return;
  }
  // UsbNode points into Option.FilePath, so the option may be freed only after the connect call.
  const EFI_DEVICE_PATH_PROTOCOL *UsbNode = FindUsbDeviceNode(Option.FilePath);
  if (UsbNode != NULL) {
    UINTN ConInSize = 0;
    auto *ConIn =
        static_cast<EFI_DEVICE_PATH_PROTOCOL *>(GetVariableAndSize(u"ConIn", &gEfiGlobalVariableGuid, &ConInSize));
    const BOOLEAN UsbInput = HasUsbDeviceNodeAnywhere(ConIn, ConInSize);
    FreePool(ConIn);
    if (!UsbInput) {
      // Early and optional: the boot connects USB again when it needs it.
      (VOID) ConnectPciControllers(IsUsbHostController, const_cast<EFI_DEVICE_PATH_PROTOCOL *>(UsbNode), FALSE, NULL);
    }
  }
  FreeLoadOption(&Option);
}
