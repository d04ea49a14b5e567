#pragma once
// EFI_DISK_INFO_PROTOCOL of a disk: ATA identify data (AHCI and IDE), SCSI
// inquiry data (SCSI, USB mass storage) or the NVMe interface, built from the
// model, serial and firmware texts of the description.

#include <array>
#include <cstdint>
#include <string>

#include <qx/NvmeDiskInfo.h>
#include <uefi/Protocol/DiskInfo.h>

namespace qx::host {

// 512 bytes of ATA IDENTIFY DEVICE data: serial (words 10-19), firmware
// revision (23-26) and model (27-46) space-padded, two characters per word
// with the first in the high byte, as the drive sends them.
std::array<uint8_t, 512> ataIdentifyData(const std::string& model, const std::string& serial,
                                         const std::string& firmware, bool removable);
// 96 bytes of SCSI INQUIRY data: vendor (8-15), product (16-31), revision
// (32-35) space-padded.
std::array<uint8_t, 96> scsiInquiryData(const std::string& vendor, const std::string& product,
                                        const std::string& revision, bool removable, uint8_t peripheralType);

class DiskInfo {
 public:
  enum class Bus { Ahci, Ide, Scsi, Usb, Nvme };

  DiskInfo(Bus bus, std::array<uint8_t, 512> identify, std::array<uint8_t, 96> inquiry, uint32_t ideChannel = 0,
           uint32_t ideDevice = 0);
  DiskInfo(const DiskInfo&) = delete;
  DiskInfo& operator=(const DiskInfo&) = delete;

  EFI_DISK_INFO_PROTOCOL* protocol() { return &interface_.protocol; }

  // Identify (ATA buses) and Inquiry (SCSI, USB): EFI_INVALID_PARAMETER for
  // NULL, EFI_BUFFER_TOO_SMALL with the size needed, EFI_NOT_FOUND on a bus
  // that has no such data. WhichIde: EFI_UNSUPPORTED but on IDE.
  EFI_STATUS identify(VOID* data, UINT32* size) const;
  EFI_STATUS inquiry(VOID* data, UINT32* size) const;
  EFI_STATUS whichIde(UINT32* channel, UINT32* device) const;

 private:
  struct Interface {
    EFI_DISK_INFO_PROTOCOL protocol;
    DiskInfo* owner;
  };

  Interface interface_{};
  Bus bus_;
  std::array<uint8_t, 512> identify_;
  std::array<uint8_t, 96> inquiry_;
  uint32_t ideChannel_, ideDevice_;
};

}  // namespace qx::host
