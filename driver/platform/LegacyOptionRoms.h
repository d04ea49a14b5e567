// Handing PCI option ROMs to the legacy BIOS before legacy boot devices are
// enumerated: the ROMs the firmware volumes carry for on-board devices
// (embedded) and the ROMs of add-in cards, filtered by device class. Both
// are stored in the platform's hook table and do nothing without
// EFI_LEGACY_BIOS_PROTOCOL. Every failure is silent.
#pragma once

#include <uefi/Uefi.h>

struct LEGACY_OPTION_ROM_ENTRY {
  UINT8 Enabled;
  const EFI_GUID *FileGuid;  // a firmware-volume file whose raw section is a PCI option ROM
};

inline constexpr UINTN LegacyOptionRomCount = 2;
extern LEGACY_OPTION_ROM_ENTRY gLegacyOptionRomTable[LegacyOptionRomCount];

// Signalled after the embedded option ROMs were installed.
inline constexpr EFI_GUID LegacyRomsInstalledEventGroup = {
    0x87BA1CA1, 0xF35B, 0x4883, {0x88, 0x51, 0xC5, 0x2E, 0xB3, 0x9A, 0xC7, 0xB6}};

// PCI decoding the dispatcher enables before a card's ROM runs: I/O,
// memory and bus mastering.
inline constexpr UINT64 AddInRomDecodeAttributes = 0x700;

// The embedded installer. Install FALSE clears both enable bytes for the
// rest of the boot (so nothing is installed now or later). For every PCI
// device, the first enabled entry whose file holds a PC-AT image for the
// device's vendor and device id is installed for it; the image's buffer then
// belongs to the legacy BIOS. Install TRUE signals
// LegacyRomsInstalledEventGroup at the end.
VOID EFIAPI InstallEmbeddedOptionRoms(BOOLEAN Install);

// The add-in dispatcher: the ROM of every PCI device off bus 0 that carries
// one, except display controllers (sub-class 0x00, 0x02, 0x80), VGA devices
// of before class codes (base class 0, sub-class 1), Ethernet controllers while
// byte 3 of QX_DeviceOptions is non-zero, and devices whose class is not
// asked for: StorageRoms governs mass storage and I2O controllers, OtherRoms
// every other class.
VOID EFIAPI DispatchAddInOptionRoms(BOOLEAN StorageRoms, BOOLEAN OtherRoms);

// Enables both entries again (a new boot).
VOID ResetLegacyOptionRomTable(VOID);
