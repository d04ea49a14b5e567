// The first image of a PCI option ROM (PCI Firmware Specification), read
// from outside data: every field is checked against the ROM's size before
// it is used, so a ROM that lies is refused without reading past it.
#pragma once

#include <uefi/Uefi.h>

#include "driver/lib/BdsCompiler.h"

struct OPTION_ROM_IMAGE_INFO {
  UINT8 CodeType;
  UINT8 Revision;
  UINT16 VendorId;
  UINT16 DeviceId;
  UINTN ImageSize;         // from the PCI data structure, in bytes
  UINTN DeviceListOffset;  // from the start of the ROM; 0 when there is no list
};

// Reads the header and PCI data structure of the image at the start of Rom.
//  - EFI_INVALID_PARAMETER: Rom or Info NULL;
//  - EFI_NOT_FOUND: no 0xAA55 signature;
//  - EFI_COMPROMISED_DATA: the PCI data structure is not 4-byte aligned,
//    lies outside the image's first 512 bytes or the ROM, has no "PCIR"
//    signature, or the image's length is 0 or runs past the ROM;
//  - EFI_SUCCESS with *Info filled.
BDS_NODISCARD EFI_STATUS ReadOptionRomImage(const UINT8 *Rom, UINTN RomSize, OPTION_ROM_IMAGE_INFO *Info);

// TRUE when the image at the start of Rom is a well-formed PC-AT image
// (code type 0) for the device: its vendor id, and its device id or (PCI
// data structure revision 3 and later, with a device list) an id of its
// device list, which must end within the image.
BOOLEAN IsLegacyOptionRomFor(const UINT8 *Rom, UINTN RomSize, UINT16 VendorId, UINT16 DeviceId);
