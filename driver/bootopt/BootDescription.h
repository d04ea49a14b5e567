// Human-readable descriptions of bootable devices, built from what the
// device reports about itself. Every builder returns a new string (caller
// frees with FreePool) or NULL when its source says nothing.
#pragma once

#include <uefi/Uefi.h>

// "Manufacturer Product Serial" from the string descriptors (language
// 0x0409) of the USB device the handle lies on; a missing string counts as
// empty, all three missing gives NULL.
CHAR16 *GetUsbDescription(EFI_HANDLE Handle);

// The ATA model number (AHCI, IDE) or the SCSI vendor and product
// identification from EFI_DISK_INFO_PROTOCOL.
CHAR16 *GetDiskInfoDescription(EFI_HANDLE Handle);

// "Model-Serial" from the controller name the NVMe driver reports as
// "Serial-Model-..."; NULL when the name holds no "-".
CHAR16 *GetNvmeDescription(EFI_HANDLE Handle);

// The driver managing a controller, as GetNvmeDescription last found it. A
// caller describing many devices at once keeps one (zeroed at the start), so
// that the namespaces of one controller look for its driver once: the search
// goes over every open of every protocol on the controller.
struct CONTROLLER_DRIVER_MEMO {
  EFI_HANDLE Controller;  // NULL: nothing found yet
  EFI_HANDLE Driver;      // NULL when no driver manages it
};

// GetNvmeDescription, taking the managing driver from Memo when it holds the
// handle's controller and leaving the one found in it otherwise.
CHAR16 *GetNvmeDescriptionWithMemo(EFI_HANDLE Handle, CONTROLLER_DRIVER_MEMO *Memo);

// The same from the controller name itself: "Model-Serial" with the model
// (the text after the first "-") cut to 39 and the serial (the text before
// it) to 19 characters, trailing spaces dropped; NULL for a NULL name, a name
// without "-" or when memory runs out.
CHAR16 *NvmeDescriptionFromControllerName(const CHAR16 *Name);

// A copy of the description a platform driver published on the handle.
CHAR16 *GetPlatformDescription(EFI_HANDLE Handle);

// A fixed text chosen by the kind of device the path names ("Hard Drive",
// "USB Device", "IPV4 Network", ...); NULL only when memory runs out.
CHAR16 *GetMiscDescription(EFI_HANDLE Handle);

// The controller name of a load-file device as the driver of its PCI
// controller reports it, or NULL. The string belongs to that driver.
CHAR16 *GetLoadFileControllerName(EFI_HANDLE Handle);

// Drops leading spaces and shrinks runs of spaces to one, in place.
VOID EliminateExtraSpaces(CHAR16 *String);
