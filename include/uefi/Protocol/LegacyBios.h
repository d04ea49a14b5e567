// EFI_LEGACY_BIOS_PROTOCOL (Compatibility Support Module specification): the
// firmware's bridge to a legacy BIOS. This system hands it PCI option ROMs
// with CheckPciRom and InstallPciRom; the other members are declared for the
// layout only, with opaque argument types.
#pragma once

#include <uefi/Base.h>

inline constexpr EFI_GUID gEfiLegacyBiosProtocolGuid = {0xDB9A1E3D, 0x45CB, 0x4ABB, {0x85, 0x3B, 0xE5, 0x38, 0x7F, 0xDB, 0x2E, 0x2D}};

struct EFI_LEGACY_BIOS_PROTOCOL;

// Flags of CheckPciRom and InstallPciRom.
inline constexpr UINTN LEGACY_ROM_FLAG_FOUND = 0x01;         // the device carries an option ROM
inline constexpr UINTN LEGACY_ROM_FLAG_VALID_LEGACY = 0x02;  // it holds a PC-AT image for the device

// The PC-AT image of the ROM of PciHandle (or of *RomImage, when given).
// EFI_SUCCESS with *Flags holding both flags, and *RomImage / *RomSize the
// image when those are given; EFI_UNSUPPORTED when there is no legacy image.
typedef EFI_STATUS(EFIAPI* EFI_LEGACY_BIOS_CHECK_ROM)(IN EFI_LEGACY_BIOS_PROTOCOL* This, IN EFI_HANDLE PciHandle,
                                                       OUT VOID** RomImage OPTIONAL, OUT UINTN* RomSize OPTIONAL,
                                                       OUT UINTN* Flags);
// Copies the PC-AT image of the device's ROM (RomImage NULL or *RomImage
// NULL) or of *RomImage into the legacy window and runs its initialisation.
// DiskStart/DiskEnd receive the BBS disk numbers the ROM added.
typedef EFI_STATUS(EFIAPI* EFI_LEGACY_BIOS_INSTALL_ROM)(IN EFI_LEGACY_BIOS_PROTOCOL* This, IN EFI_HANDLE PciHandle,
                                                         IN VOID** RomImage, OUT UINTN* Flags,
                                                         OUT UINT8* DiskStart OPTIONAL, OUT UINT8* DiskEnd OPTIONAL,
                                                         OUT VOID** RomShadowAddress OPTIONAL,
                                                         OUT UINT32* ShadowedRomSize OPTIONAL);
typedef EFI_STATUS(EFIAPI* EFI_LEGACY_BIOS_OTHER)(IN EFI_LEGACY_BIOS_PROTOCOL* This, ...);

struct EFI_LEGACY_BIOS_PROTOCOL {
  EFI_LEGACY_BIOS_OTHER Int86;
  EFI_LEGACY_BIOS_OTHER FarCall86;
  EFI_LEGACY_BIOS_CHECK_ROM CheckPciRom;
  EFI_LEGACY_BIOS_INSTALL_ROM InstallPciRom;
  EFI_LEGACY_BIOS_OTHER LegacyBoot;
  EFI_LEGACY_BIOS_OTHER UpdateKeyboardLedStatus;
  EFI_LEGACY_BIOS_OTHER GetBbsInfo;
  EFI_LEGACY_BIOS_OTHER ShadowAllLegacyOproms;
  EFI_LEGACY_BIOS_OTHER PrepareToBootEfi;
  EFI_LEGACY_BIOS_OTHER GetLegacyRegion;
  EFI_LEGACY_BIOS_OTHER CopyLegacyRegion;
  EFI_LEGACY_BIOS_OTHER BootUnconventionalDevice;
};
static_assert(sizeof(EFI_LEGACY_BIOS_PROTOCOL) == 96, "EFI_LEGACY_BIOS_PROTOCOL layout");
static_assert(offsetof(EFI_LEGACY_BIOS_PROTOCOL, CheckPciRom) == 16, "EFI_LEGACY_BIOS_PROTOCOL layout");
static_assert(offsetof(EFI_LEGACY_BIOS_PROTOCOL, InstallPciRom) == 24, "EFI_LEGACY_BIOS_PROTOCOL layout");
