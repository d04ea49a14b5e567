/*
 * Formats disk identity texts into fixed ATA and SCSI blocks and serves them through
 * EFI_DISK_INFO_PROTOCOL. The two builder functions run first, and their arrays are copied into a
 * DiskInfo when it is constructed. A protocol call enters through a captureless lambda, which
 * finds the owning object from the protocol address and forwards to the member function. That
 * function checks the bus before its arguments, then copies the stored data out.
 */
#include "host/devices/storage/DiskInfo.h"

#include <cstring>

namespace qx::host {
namespace {

// Text in an ATA string field: space-padded, byte pairs swapped.
void putAtaString(uint8_t* field, size_t size, const std::string& text) {
  // The size must be even, because i ^ 1 swaps neighbours: "QX" is stored as 'X', 'Q', and with an
  // odd size the last write would land one byte past the field. Longer text is cut at the field's
  // end.
  for (size_t i = 0; i < size; ++i) {
    const char c = i < text.size() ? text[i] : ' ';
    field[i ^ 1] = static_cast<uint8_t>(c);
  }
}

void putScsiString(uint8_t* field, size_t size, const std::string& text) {
  for (size_t i = 0; i < size; ++i) field[i] = static_cast<uint8_t>(i < text.size() ? text[i] : ' ');
}

template <size_t N>
EFI_STATUS copyOut(const std::array<uint8_t, N>& data, VOID* buffer, UINT32* size) {
  // The size is judged before the buffer, so a caller can pass a null buffer with *size 0, get
  // EFI_BUFFER_TOO_SMALL and read the needed size, such as 512, from *size.
  if (size == nullptr) return EFI_INVALID_PARAMETER;
  if (*size < N) {
    *size = N;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (buffer == nullptr) return EFI_INVALID_PARAMETER;
  std::memcpy(buffer, data.data(), N);
  *size = N;
  return EFI_SUCCESS;
}

const EFI_GUID& interfaceOf(DiskInfo::Bus bus) {
  switch (bus) {
    case DiskInfo::Bus::Ahci: return gEfiDiskInfoAhciInterfaceGuid;
    case DiskInfo::Bus::Ide: return gEfiDiskInfoIdeInterfaceGuid;
    case DiskInfo::Bus::Scsi: return gEfiDiskInfoScsiInterfaceGuid;
    case DiskInfo::Bus::Usb: return gEfiDiskInfoUsbInterfaceGuid;
    // Leaves the switch for the return below, which also gives the function a result on every
    // path.
    case DiskInfo::Bus::Nvme: break;
  }
  return NvmeDiskInfoInterfaceGuid;
}

}  // namespace

std::array<uint8_t, 512> ataIdentifyData(const std::string& model, const std::string& serial,
                                         const std::string& firmware, bool removable) {
  std::array<uint8_t, 512> data{};
  data[0] = removable ? 0x80 : 0x00;  // word 0 bit 7: removable media device
  // Byte offsets are twice the word numbers: word 10 is byte 20, word 23 byte 46 and word 27 byte
  // 54.
  putAtaString(&data[20], 20, serial);
  putAtaString(&data[46], 8, firmware);
  putAtaString(&data[54], 40, model);
  return data;
}

std::array<uint8_t, 96> scsiInquiryData(const std::string& vendor, const std::string& product,
                                        const std::string& revision, bool removable, uint8_t peripheralType) {
  std::array<uint8_t, 96> data{};
  data[0] = peripheralType & 0x1F;
  data[1] = removable ? 0x80 : 0x00;
  data[2] = 0x05;  // SPC-3
  data[3] = 0x02;
  // Counts the bytes that follow byte 4: 91 of the 96.
  data[4] = 96 - 5;  // additional length
  putScsiString(&data[8], 8, vendor);
  putScsiString(&data[16], 16, product);
  putScsiString(&data[32], 4, revision);
  return data;
}

DiskInfo::DiskInfo(Bus bus, std::array<uint8_t, 512> identify, std::array<uint8_t, 96> inquiry, uint32_t ideChannel,
                   uint32_t ideDevice)
    : bus_(bus), identify_(identify), inquiry_(inquiry), ideChannel_(ideChannel), ideDevice_(ideDevice) {
  // The lambdas cast the protocol pointer back to Interface, which works only while protocol is
  // its first member. The owner pointer ties the interface to this object's address, so a DiskInfo
  // must stay where it was built.
  interface_.owner = this;
  interface_.protocol.Interface = interfaceOf(bus);
  interface_.protocol.Inquiry = [](EFI_DISK_INFO_PROTOCOL* self, VOID* data, UINT32* size) EFIAPI -> EFI_STATUS {
    return reinterpret_cast<Interface*>(self)->owner->inquiry(data, size);
  };
  interface_.protocol.Identify = [](EFI_DISK_INFO_PROTOCOL* self, VOID* data, UINT32* size) EFIAPI -> EFI_STATUS {
    return reinterpret_cast<Interface*>(self)->owner->identify(data, size);
  };
  interface_.protocol.SenseData = [](EFI_DISK_INFO_PROTOCOL*, VOID*, UINT32*, UINT8*)
                                      EFIAPI -> EFI_STATUS { return EFI_NOT_FOUND; };
  interface_.protocol.WhichIde =
      [](EFI_DISK_INFO_PROTOCOL* self, UINT32* channel, UINT32* device)
          EFIAPI -> EFI_STATUS { return reinterpret_cast<Interface*>(self)->owner->whichIde(channel, device); };
}

EFI_STATUS DiskInfo::identify(VOID* data, UINT32* size) const {
  // Both data blocks are stored whatever the bus is, so this test decides what a caller may see.
  // On NVMe both identify and inquiry answer EFI_NOT_FOUND.
  if (bus_ != Bus::Ahci && bus_ != Bus::Ide) return EFI_NOT_FOUND;
  return copyOut(identify_, data, size);
}

EFI_STATUS DiskInfo::inquiry(VOID* data, UINT32* size) const {
  if (bus_ != Bus::Scsi && bus_ != Bus::Usb) return EFI_NOT_FOUND;
  return copyOut(inquiry_, data, size);
}

EFI_STATUS DiskInfo::whichIde(UINT32* channel, UINT32* device) const {
  if (bus_ != Bus::Ide) return EFI_UNSUPPORTED;
  // Both pointers are checked before either is written, so a failed call changes neither output.
  if (channel == nullptr || device == nullptr) return EFI_INVALID_PARAMETER;
  *channel = ideChannel_;
  *device = ideDevice_;
  return EFI_SUCCESS;
}

}  // namespace qx::host
