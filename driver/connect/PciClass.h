// PCI class-code tests on a PCI I/O handle.
#pragma once

#include <uefi/Uefi.h>

#include "driver/lib/BdsCompiler.h"

// Programming-interface value that matches any interface.
inline constexpr UINT16 PciAnyInterface = 0x100;

// TRUE when the function on Handle carries EFI_PCI_IO_PROTOCOL and its class
// code (configuration offsets 0x09 interface, 0x0A sub-class, 0x0B base
// class) matches. FALSE when the protocol is missing or the read fails.
BOOLEAN IsPciClass(EFI_HANDLE Handle, UINT8 BaseClass, UINT8 SubClass, UINT16 Interface);

BOOLEAN IsUsbHostController(EFI_HANDLE Handle);     // 0x0C/0x03, any interface
BOOLEAN IsNvmExpressController(EFI_HANDLE Handle);  // 0x01/0x08, any interface
BOOLEAN IsVgaController(EFI_HANDLE Handle);         // 0x03/0x00/0x00

// Every handle carrying EFI_PCI_IO_PROTOCOL that passes Filter, connected
// with ConnectController(handle, NULL, RemainingPath, Recursive). Returns the
// handle search's error when it fails, EFI_NOT_FOUND when no handle passed,
// otherwise the status of the last connection; *AnySucceeded (when given)
// tells whether any connection succeeded.
BDS_NODISCARD EFI_STATUS ConnectPciControllers(BOOLEAN (*Filter)(EFI_HANDLE Handle),
                                               EFI_DEVICE_PATH_PROTOCOL *RemainingPath, BOOLEAN Recursive,
                                               BOOLEAN *AnySucceeded);
