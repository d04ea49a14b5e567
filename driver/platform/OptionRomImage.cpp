/*
 * Parses the header and PCI data structure at the start of an option ROM and decides whether that
 * image serves a given device. ReadOptionRomImage checks the structure's offset and the image
 * length and fills Info only on success; IsLegacyOptionRomFor then bounds its walk of the device
 * list by the resulting ImageSize.
 */
#include "driver/platform/OptionRomImage.h"

#include <uefi/PciExpansionRom.h>

#include "driver/lib/BaseMemory.h"

EFI_STATUS ReadOptionRomImage(const UINT8 *Rom, UINTN RomSize, OPTION_ROM_IMAGE_INFO *Info) {
  if (Rom == NULL || Info == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (RomSize < PCI_ROM_HEADER_SIZE || ReadUnaligned16(Rom) != PCI_EXPANSION_ROM_SIGNATURE) {
    return EFI_NOT_FOUND;
  }
  const UINTN Pcir = ReadUnaligned16(Rom + PCI_ROM_HEADER_PCIR_OFFSET);
  const UINTN HeaderLimit = RomSize < PCI_EXPANSION_ROM_UNIT ? RomSize : PCI_EXPANSION_ROM_UNIT;
  if (Pcir % 4 != 0 || Pcir + PCIR_MINIMUM_SIZE > HeaderLimit ||
      ReadUnaligned32(Rom + Pcir + PCIR_SIGNATURE_OFFSET) != PCI_DATA_STRUCTURE_SIGNATURE) {
    return EFI_COMPROMISED_DATA;
  }
  const UINT8 *Data = Rom + Pcir;
  // The length counts 512-byte units: 0x0080 means 65,536 bytes.
  const UINTN ImageSize = static_cast<UINTN>(ReadUnaligned16(Data + PCIR_IMAGE_LENGTH_OFFSET)) * PCI_EXPANSION_ROM_UNIT;
  if (ImageSize == 0 || ImageSize > RomSize) {
    return EFI_COMPROMISED_DATA;
  }
  const UINTN ListOffset = ReadUnaligned16(Data + PCIR_DEVICE_LIST_OFFSET);
  Info->CodeType = Data[PCIR_CODE_TYPE_OFFSET];
  Info->Revision = Data[PCIR_REVISION_OFFSET];
  Info->VendorId = ReadUnaligned16(Data + PCIR_VENDOR_ID_OFFSET);
  Info->DeviceId = ReadUnaligned16(Data + PCIR_DEVICE_ID_OFFSET);
  Info->ImageSize = ImageSize;
  // The field is relative to the data structure: with Pcir 0x40 and a field of 0x1C the list
  // starts at ROM offset 0x5C. The range is not checked here but in the loop that reads the list.
  Info->DeviceListOffset = ListOffset != 0 ? Pcir + ListOffset : 0;
  return EFI_SUCCESS;
}

BOOLEAN IsLegacyOptionRomFor(const UINT8 *Rom, UINTN RomSize, UINT16 VendorId, UINT16 DeviceId) {
  OPTION_ROM_IMAGE_INFO Info;
  if (EFI_ERROR(ReadOptionRomImage(Rom, RomSize, &Info)) || Info.CodeType != PCI_CODE_TYPE_PCAT_IMAGE ||
      Info.VendorId != VendorId) {
    return FALSE;
  }
  if (Info.DeviceId == DeviceId) {
    return TRUE;
  }
  // Before revision 3 this field is not a device list pointer, so its value must not be followed.
  if (Info.Revision < 3 || Info.DeviceListOffset == 0) {
    return FALSE;
  }
  // The list is ended by a 0 entry, which must come before the image ends.
  for (UINTN At = Info.DeviceListOffset; At + sizeof(UINT16) <= Info.ImageSize; At += sizeof(UINT16)) {
    const UINT16 Id = ReadUnaligned16(Rom + At);
    if (Id == 0) {
      return FALSE;
    }
    if (Id == DeviceId) {
      return TRUE;
    }
  }
  return FALSE;
}
