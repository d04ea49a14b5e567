/*
 * Tests a handle's PCI class code and connects the PCI I/O handles that a caller's filter accepts.
 * The three named tests wrap IsPciClass and have the signature ConnectPciControllers expects of
 * its Filter.
 */
#include "driver/connect/PciClass.h"

#include <uefi/Protocol/PciIo.h>

#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"

static constexpr UINT32 ClassCodeOffset = 0x09;

BOOLEAN IsPciClass(EFI_HANDLE Handle, UINT8 BaseClass, UINT8 SubClass, UINT16 Interface) {
  EFI_PCI_IO_PROTOCOL *PciIo = NULL;
  if (EFI_ERROR(gBS->HandleProtocol(Handle, const_cast<EFI_GUID *>(&gEfiPciIoProtocolGuid),
                                    reinterpret_cast<VOID **>(&PciIo))) ||
      PciIo == NULL) {
    return FALSE;
  }
  UINT8 ClassCode[3] = {};
  // Three single-byte reads from 0x09 upwards put the interface first and the base class last: a
  // VGA controller yields 00 00 03.
  if (EFI_ERROR(PciIo->Pci.Read(PciIo, EfiPciIoWidthUint8, ClassCodeOffset, sizeof(ClassCode), ClassCode))) {
    return FALSE;
  }
  // PciAnyInterface is 0x100, which no byte read can equal, so it cannot hide a real interface
  // value.
  return ClassCode[2] == BaseClass && ClassCode[1] == SubClass &&
         (Interface == PciAnyInterface || ClassCode[0] == Interface);
}

BOOLEAN IsUsbHostController(EFI_HANDLE Handle) { return IsPciClass(Handle, 0x0C, 0x03, PciAnyInterface); }

BOOLEAN IsNvmExpressController(EFI_HANDLE Handle) { return IsPciClass(Handle, 0x01, 0x08, PciAnyInterface); }

BOOLEAN IsVgaController(EFI_HANDLE Handle) { return IsPciClass(Handle, 0x03, 0x00, 0x00); }

EFI_STATUS ConnectPciControllers(BOOLEAN (*Filter)(EFI_HANDLE Handle), EFI_DEVICE_PATH_PROTOCOL *RemainingPath,
                                 BOOLEAN Recursive, BOOLEAN *AnySucceeded) {
  if (AnySucceeded != NULL) {
    *AnySucceeded = FALSE;
  }
  UINTN Count = 0;
  EFI_HANDLE *Handles = NULL;
  EFI_STATUS Status =
      gBS->LocateHandleBuffer(ByProtocol, const_cast<EFI_GUID *>(&gEfiPciIoProtocolGuid), NULL, &Count, &Handles);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = EFI_NOT_FOUND;
  for (UINTN Index = 0; Index < Count; Index++) {
    if (!Filter(Handles[Index])) {
      continue;
    }
    // A failed connection does not end the loop, and each one overwrites Status: a success
    // followed by a failure returns the failure, with *AnySucceeded still TRUE.
    Status = gBS->ConnectController(Handles[Index], NULL, RemainingPath, Recursive);
    if (!EFI_ERROR(Status) && AnySucceeded != NULL) {
      *AnySucceeded = TRUE;
    }
  }
  FreePool(Handles);
  return Status;
}
