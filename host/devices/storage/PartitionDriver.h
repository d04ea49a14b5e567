#pragma once
// The partition driver: started on a drive's Disk I/O, it reads the GPT or
// MBR and makes a handle for every partition: the drive's path with the
// partition's hard-drive node, Block I/O and Disk I/O limited to the
// partition (LogicalPartition set), and on an EFI system partition the
// system-partition marker. A drive without a partition table is left to the
// file-system driver (Start fails and lets go of it).

#include <map>
#include <memory>
#include <vector>

#include <uefi/Protocol/BlockIo.h>

#include "host/devicepath/DevicePath.h"
#include "host/devices/HostDriver.h"
#include "host/devices/storage/BlockDevice.h"

namespace qx::host {

// The marker protocol (no interface) on the handle of an EFI system partition.
inline constexpr EFI_GUID kEfiSystemPartitionMarkerGuid = {
    0xC12A7328, 0xF81F, 0x11D2, {0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B}};

class PartitionDriver final : public HostDriver {
 public:
  PartitionDriver() : HostDriver("Partition Driver", 0x20, &gEfiBlockIoProtocolGuid) {}

  EFI_STATUS supported(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining) override;
  // EFI_NO_MEDIA for an empty drive, EFI_NOT_FOUND without a partition table
  // (or with one holding no partition), the drive's error when it cannot be read.
  EFI_STATUS start(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining) override;
  EFI_STATUS stop(EFI_HANDLE controller, std::span<const EFI_HANDLE> children) override;
  std::string refusalReason(EFI_STATUS startStatus) const override;

 private:
  struct Child {
    EFI_HANDLE handle = nullptr;
    DevicePathBytes path;
    std::unique_ptr<BlockDevice> block;
  };
  BlockDevice* diskOn(EFI_HANDLE controller);

  std::map<EFI_HANDLE, std::vector<std::unique_ptr<Child>>> children_;  // by drive
};

}  // namespace qx::host
