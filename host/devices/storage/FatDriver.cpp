/*
 * Puts a read-only FAT file system on a handle that carries one of the host's block devices.
 * supported checks the handle without mounting, and start claims Disk I/O, mounts the volume and
 * installs the file-system protocol. The mounted volume is kept in a map by controller, where stop
 * finds it to undo these steps.
 */
#include "host/devices/storage/FatDriver.h"

#include "host/core/HandleDatabase.h"
#include "host/devices/DriverModel.h"
#include "host/devices/storage/BlockDevice.h"
#include "host/fat/FatVolumeSource.h"

namespace qx::host {

EFI_STATUS FatDriver::supported(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL*) {
  auto* blockIo = static_cast<EFI_BLOCK_IO_PROTOCOL*>(handles().find(controller, gEfiBlockIoProtocolGuid));
  // A handle that already has a file system is refused, so a second volume is not put on it.
  if (BlockDevice::of(blockIo) == nullptr || handles().hasProtocol(controller, gEfiSimpleFileSystemProtocolGuid)) {
    return EFI_UNSUPPORTED;
  }
  return probeByDriver(controller, gEfiDiskIoProtocolGuid);
}

EFI_STATUS FatDriver::start(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL*) {
  BlockDevice* device =
      BlockDevice::of(static_cast<EFI_BLOCK_IO_PROTOCOL*>(handles().find(controller, gEfiBlockIoProtocolGuid)));
  if (device == nullptr) return EFI_UNSUPPORTED;
  EFI_STATUS status = openByDriver(controller, gEfiDiskIoProtocolGuid);
  if (EFI_ERROR(status)) return status;
  // From here on each failure must go through release, or the driver would keep Disk I/O open on a
  // handle it does not manage.
  auto release = [&](EFI_STATUS failure) {
    closeByDriver(controller, gEfiDiskIoProtocolGuid);
    return failure;
  };
  if (!device->media().MediaPresent) return release(EFI_NO_MEDIA);
  std::unique_ptr<FatVolume> fat;
  status = FatVolume::mount(device->reader(), device->geometry().totalBytes(), fat);
  if (EFI_ERROR(status)) return release(status);
  // The label and the size are read before fat is moved into FatVolumeSource below, after which
  // the pointer is empty.
  std::u16string label = fat->label();
  const uint64_t bytes = fat->volumeBytes();
  auto volume =
      std::make_unique<FileVolume>(std::make_unique<FatVolumeSource>(std::move(fat)), std::move(label), bytes);
  status = handles().installProtocol(&controller, gEfiSimpleFileSystemProtocolGuid, volume->protocol());
  if (EFI_ERROR(status)) return release(status);
  // Recorded only after the installation succeeded; on a failure the local pointer frees the
  // volume.
  volumes_[controller] = std::move(volume);
  return EFI_SUCCESS;
}

EFI_STATUS FatDriver::stop(EFI_HANDLE controller, std::span<const EFI_HANDLE>) {
  auto found = volumes_.find(controller);
  if (found == volumes_.end()) return EFI_DEVICE_ERROR;
  // Uninstalling comes first: if it fails, the volume stays in the map and Disk I/O stays open, so
  // the driver still manages the handle and stop can be tried again.
  EFI_STATUS status =
      handles().uninstallProtocol(controller, gEfiSimpleFileSystemProtocolGuid, found->second->protocol());
  if (EFI_ERROR(status)) return status;
  // Open files may still point into the volume: keep it for the power-on.
  model().keep(std::move(found->second));
  volumes_.erase(found);
  return closeByDriver(controller, gEfiDiskIoProtocolGuid);
}

std::string FatDriver::refusalReason(EFI_STATUS startStatus) const {
  switch (startStatus) {
    case EFI_UNSUPPORTED:
      return "no FAT file system: the boot sector's signature, jump, sector or cluster size is wrong";
    case EFI_VOLUME_CORRUPTED: return "a damaged FAT file system: its parameters do not fit together or the partition";
    case EFI_DEVICE_ERROR: return "the partition could not be read";
    // Other statuses, such as EFI_NO_MEDIA, get an empty text.
    default: return {};
  }
}

}  // namespace qx::host
