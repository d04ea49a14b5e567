#pragma once
// The FAT file-system driver: started on a partition (or a drive without a
// partition table) whose Disk I/O it can take, it mounts the FAT12/16/32
// volume and installs EFI_SIMPLE_FILE_SYSTEM_PROTOCOL on the same handle.
// Read-only.

#include <map>
#include <memory>

#include <uefi/Protocol/BlockIo.h>

#include "host/devices/HostDriver.h"
#include "host/storage/FileVolume.h"

namespace qx::host {

class FatDriver final : public HostDriver {
 public:
  FatDriver() : HostDriver("FAT File System Driver", 0x10, &gEfiBlockIoProtocolGuid) {}

  EFI_STATUS supported(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining) override;
  // EFI_NO_MEDIA for an empty drive; the volume's status when it cannot be
  // mounted (EFI_UNSUPPORTED for no FAT volume, EFI_VOLUME_CORRUPTED).
  EFI_STATUS start(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining) override;
  EFI_STATUS stop(EFI_HANDLE controller, std::span<const EFI_HANDLE> children) override;
  std::string refusalReason(EFI_STATUS startStatus) const override;

 private:
  std::map<EFI_HANDLE, std::unique_ptr<FileVolume>> volumes_;
};

}  // namespace qx::host
