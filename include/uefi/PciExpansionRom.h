// PCI expansion-ROM images (PCI Firmware Specification): every image of a ROM
// starts at a 512-byte boundary with the 0xAA55 signature and points at its
// PCI data structure, which gives the image's length in 512-byte units and
// whether it is the last image of the ROM.
#pragma once

#include <uefi/Base.h>

inline constexpr UINT16 PCI_EXPANSION_ROM_SIGNATURE = 0xAA55;
inline constexpr UINT32 PCI_DATA_STRUCTURE_SIGNATURE = 0x52494350;  // "PCIR"
inline constexpr UINTN PCI_EXPANSION_ROM_UNIT = 512;

// Offsets in the image header.
inline constexpr UINTN PCI_ROM_HEADER_SIGNATURE_OFFSET = 0x00;
inline constexpr UINTN PCI_ROM_HEADER_PCIR_OFFSET = 0x18;  // UINT16 offset of the PCI data structure
inline constexpr UINTN PCI_ROM_HEADER_SIZE = 0x1A;

// Offsets in the PCI data structure.
inline constexpr UINTN PCIR_SIGNATURE_OFFSET = 0x00;
inline constexpr UINTN PCIR_VENDOR_ID_OFFSET = 0x04;
inline constexpr UINTN PCIR_DEVICE_ID_OFFSET = 0x06;
inline constexpr UINTN PCIR_DEVICE_LIST_OFFSET = 0x08;  // revision 3 and later, relative to the structure
inline constexpr UINTN PCIR_LENGTH_OFFSET = 0x0A;
inline constexpr UINTN PCIR_REVISION_OFFSET = 0x0C;
inline constexpr UINTN PCIR_CLASS_CODE_OFFSET = 0x0D;
inline constexpr UINTN PCIR_IMAGE_LENGTH_OFFSET = 0x10;  // UINT16, in 512-byte units
inline constexpr UINTN PCIR_CODE_TYPE_OFFSET = 0x14;
inline constexpr UINTN PCIR_INDICATOR_OFFSET = 0x15;
inline constexpr UINTN PCIR_MINIMUM_SIZE = 0x18;

inline constexpr UINT8 PCI_CODE_TYPE_PCAT_IMAGE = 0x00;
inline constexpr UINT8 PCI_CODE_TYPE_EFI_IMAGE = 0x03;
inline constexpr UINT8 PCIR_INDICATOR_LAST_IMAGE = 0x80;
