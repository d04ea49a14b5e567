/*
 * Gives PCI option ROMs to the legacy BIOS by two separate walks over the handles with PCI I/O.
 * The embedded walk reads a device's vendor and device id, looks for a matching image among the
 * enabled entries of gLegacyOptionRomTable, and passes that buffer on. The add-in walk passes no
 * image and picks devices by ROM presence, bus, class code and one platform variable byte. The
 * enable bytes are the state kept between calls: an install call with FALSE clears them and
 * ResetLegacyOptionRomTable sets them back.
 */
#include "driver/platform/LegacyOptionRoms.h"

#include <uefi/Protocol/LegacyBios.h>
#include <uefi/Protocol/PciIo.h>

#include "driver/boot/FvApplication.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"
#include "driver/lib/ProtocolLookup.h"
#include "driver/platform/OptionRomImage.h"
#include "driver/settings/PlatformSettings.h"
#include "driver/settings/PlatformVariables.h"

static constexpr EFI_GUID EmbeddedOptionRom0Guid = {
    0xC865FBE5, 0x112C, 0xAF43, {0x9F, 0xAE, 0x90, 0x5C, 0x50, 0xEA, 0xB3, 0x8D}};
static constexpr EFI_GUID EmbeddedOptionRom1Guid = {
    0x70727203, 0x5519, 0x480A, {0xB2, 0x0F, 0xAC, 0x05, 0xD6, 0x44, 0x91, 0xE6}};

static constexpr UINT8 DisplayClass = 0x03;
static constexpr UINT8 MassStorageClass = 0x01;
static constexpr UINT8 NetworkClass = 0x02;
static constexpr UINT8 IntelligentIoClass = 0x0E;
static constexpr UINTN DeviceOptionsNetworkRomsOffset = 3;

// UEFI refuses an EVT_NOTIFY_SIGNAL event that has no notify function, so the event made just to
// signal its group needs this empty one.
static VOID EFIAPI IgnoreSignal(EFI_EVENT Event, VOID *Context) {}

static EFI_PCI_IO_PROTOCOL *PciIoOf(EFI_HANDLE Handle) {
  EFI_PCI_IO_PROTOCOL *PciIo = NULL;
  if (EFI_ERROR(gBS->HandleProtocol(Handle, const_cast<EFI_GUID *>(&gEfiPciIoProtocolGuid),
                                    reinterpret_cast<VOID **>(&PciIo)))) {
    return NULL;
  }
  return PciIo;
}

// Every handle with PCI I/O; NULL (and 0) when there is none. Caller frees.
static EFI_HANDLE *PciHandles(UINTN *Count) {
  EFI_HANDLE *Handles = NULL;
  *Count = 0;
  if (EFI_ERROR(
          gBS->LocateHandleBuffer(ByProtocol, const_cast<EFI_GUID *>(&gEfiPciIoProtocolGuid), NULL, Count, &Handles))) {
    *Count = 0;
    return NULL;
  }
  return Handles;
}

// The embedded image of the first enabled entry built for the device, or
// NULL. Caller owns the buffer.
static VOID *FindEmbeddedImage(UINT16 VendorId, UINT16 DeviceId) {
  // Table order decides when two entries would fit one device. The file is read afresh on each
  // call, so an image that does not match must be freed here, while a match leaves with the
  // caller.
  for (const LEGACY_OPTION_ROM_ENTRY &Entry : gLegacyOptionRomTable) {
    if (Entry.Enabled == 0) {
      continue;
    }
    VOID *Image = NULL;
    UINTN Size = 0;
    if (EFI_ERROR(ReadFvRawSection(Entry.FileGuid, &Image, &Size)) || Image == NULL || Size == 0) {
      continue;
    }
    if (IsLegacyOptionRomFor(static_cast<const UINT8 *>(Image), Size, VendorId, DeviceId)) {
      return Image;
    }
    FreePool(Image);
  }
  return NULL;
}

// TRUE when a device of this class is dispatched under the two flags: the
// flag that governs its class is set, and it is not a class never dispatched.
static BOOLEAN IsClassDispatched(UINT8 BaseClass, UINT8 SubClass, BOOLEAN StorageRoms, BOOLEAN OtherRoms) {
  // Display sub-classes outside these three, such as 0x01, fall through to OtherRoms.
  if (BaseClass == DisplayClass && (SubClass == 0x00 || SubClass == 0x02 || SubClass == 0x80)) {
    return FALSE;
  }
  if (BaseClass == 0x00) {
    return SubClass == 0x01 ? FALSE : OtherRoms;
  }
  // An I2O controller with a sub-class other than 0 falls to OtherRoms: 0x0E/0x00 follows
  // StorageRoms, 0x0E/0x01 does not.
  if (BaseClass == MassStorageClass || (BaseClass == IntelligentIoClass && SubClass == 0x00)) {
    return StorageRoms;
  }
  return OtherRoms;
}

LEGACY_OPTION_ROM_ENTRY gLegacyOptionRomTable[LegacyOptionRomCount] = {
    {1, &EmbeddedOptionRom0Guid},
    {0, &EmbeddedOptionRom1Guid},
};

VOID EFIAPI InstallEmbeddedOptionRoms(BOOLEAN Install) {
  auto *LegacyBios = static_cast<EFI_LEGACY_BIOS_PROTOCOL *>(LocateOptionalProtocol(&gEfiLegacyBiosProtocolGuid));
  if (LegacyBios == NULL) {
    return;
  }
  if (!Install) {
    // Clearing comes before the walk, so FindEmbeddedImage skips both entries and the loop below
    // installs nothing.
    for (LEGACY_OPTION_ROM_ENTRY &Entry : gLegacyOptionRomTable) {
      Entry.Enabled = 0;
    }
  }
  UINTN Count = 0;
  EFI_HANDLE *Handles = PciHandles(&Count);
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_PCI_IO_PROTOCOL *PciIo = PciIoOf(Handles[Index]);
    UINT16 Ids[2] = {0xFFFF, 0xFFFF};
    if (PciIo == NULL || EFI_ERROR(PciIo->Pci.Read(PciIo, EfiPciIoWidthUint16, 0, 2, Ids))) {
      continue;
    }
    VOID *Image = FindEmbeddedImage(Ids[0], Ids[1]);
    if (Image != NULL) {
      UINTN Flags = 0;
      // The legacy BIOS keeps the image; its result changes nothing here.
      (VOID) LegacyBios->InstallPciRom(LegacyBios, Handles[Index], &Image, &Flags, NULL, NULL, NULL, NULL);
    }
  }
  FreePool(Handles);
  if (Install) {
    // Signalling one member signals the whole event group, so a short-lived event is enough to
    // reach the listeners.
    EFI_EVENT Event = NULL;
    if (!EFI_ERROR(gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, IgnoreSignal, NULL,
                                      &LegacyRomsInstalledEventGroup, &Event))) {
      // A created event can be signalled and closed; nothing to act on either way.
      (VOID) gBS->SignalEvent(Event);
      (VOID) gBS->CloseEvent(Event);
    }
  }
}

VOID EFIAPI DispatchAddInOptionRoms(BOOLEAN StorageRoms, BOOLEAN OtherRoms) {
  auto *LegacyBios = static_cast<EFI_LEGACY_BIOS_PROTOCOL *>(LocateOptionalProtocol(&gEfiLegacyBiosProtocolGuid));
  if (LegacyBios == NULL) {
    return;
  }
  UINT8 NetworkRomsOff = 0;
  // When the byte cannot be read, the Ethernet filter below is left out and OtherRoms alone
  // decides for those cards.
  const BOOLEAN HaveDeviceOptions =
      ReadPlatformVariableByte(QxDeviceOptionsName, &PlatformSettingsVariableGuid, PlatformVariableAnySize,
                               DeviceOptionsNetworkRomsOffset, &NetworkRomsOff);
  UINTN Count = 0;
  EFI_HANDLE *Handles = PciHandles(&Count);
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_PCI_IO_PROTOCOL *PciIo = PciIoOf(Handles[Index]);
    if (PciIo == NULL || PciIo->RomImage == NULL || PciIo->RomSize == 0) {
      continue;
    }
    UINTN Segment = 0, Bus = 0, Device = 0, Function = 0;
    if (EFI_ERROR(PciIo->GetLocation(PciIo, &Segment, &Bus, &Device, &Function)) || Bus == 0) {
      continue;
    }
    UINT8 ClassCode[3] = {0, 0, 0};  // programming interface, sub-class, base class
    // Offset 9 holds the programming interface, 0x0A the sub-class and 0x0B the base class, so an
    // Ethernet card reads as {0x00, 0x00, 0x02}.
    if (EFI_ERROR(PciIo->Pci.Read(PciIo, EfiPciIoWidthUint8, 9, 3, ClassCode)) ||
        !IsClassDispatched(ClassCode[2], ClassCode[1], StorageRoms, OtherRoms)) {
      continue;
    }
    if (HaveDeviceOptions && ClassCode[2] == NetworkClass && ClassCode[1] == 0x00 && NetworkRomsOff != 0) {
      continue;
    }
    // NULL in place of an image tells the legacy BIOS to use the device's own ROM, unlike the
    // embedded walk.
    UINTN Flags = 0;
    UINT8 DiskStart = 0, DiskEnd = 0;
    // As the card's ROM runs, its results are the legacy BIOS's to act on.
    (VOID) PciIo->Attributes(PciIo, EfiPciIoAttributeOperationEnable, AddInRomDecodeAttributes, NULL);
    (VOID) LegacyBios->CheckPciRom(LegacyBios, Handles[Index], NULL, NULL, &Flags);
    (VOID) LegacyBios->InstallPciRom(LegacyBios, Handles[Index], NULL, &Flags, &DiskStart, &DiskEnd, NULL, NULL);
  }
  FreePool(Handles);
}

// Puts back the enable bytes of the initializer, entry 0 on and entry 1 off; the two places must
// stay in step. The GUID pointers are not changed by the code above and need no reset.
VOID ResetLegacyOptionRomTable(VOID) {
  gLegacyOptionRomTable[0].Enabled = 1;
  gLegacyOptionRomTable[1].Enabled = 0;
}
