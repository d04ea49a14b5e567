/*
 * Turns the devices of a machine description into firmware handles. For each device,
 * installVolumes builds the objects behind its protocols, gives them to Firmware::keep so the
 * interface pointers stay valid, and installs them on one handle together with the device path.
 * Volumes take their files from a host folder or from a memory source filled out of the
 * description, and their file-system and block views share one computed size. The initrd device
 * follows after the last of them.
 */
#include "host/storage/VolumeInstaller.h"

#include <memory>
#include <stdexcept>
#include <vector>

#include <uefi/Protocol/BlockIo.h>
#include <uefi/Protocol/LoadFile.h>
#include <uefi/Protocol/SimpleFileSystem.h>

#include "host/common/LittleEndian.h"
#include "host/common/Ucs2Text.h"
#include "host/core/Firmware.h"
#include "host/devicepath/DevicePath.h"
#include "host/machine/ImageFile.h"
#include "host/machine/Machine.h"
#include "host/storage/FileVolume.h"
#include "host/storage/FolderVolumeSource.h"
#include "host/storage/InitrdDevice.h"
#include "host/storage/LoadFileDevice.h"
#include "host/storage/MemoryVolumeSource.h"
#include "host/storage/VolumeBlockIo.h"

namespace qx::host {

namespace {

// 2025-01-01 00:00:00, the time files in memory carry.
constexpr EFI_TIME kMemoryFileTime = {2025, 1, 1, 0, 0, 0, 0, 0, EFI_UNSPECIFIED_TIMEZONE, 0, 0};
// Offset of PartitionSize in a hard-drive media node.
constexpr size_t kPartitionSizeOffset = 16;
// Full length of the node with its 4-byte header. Requiring it keeps the 8-byte read at offset 16
// inside the node.
constexpr size_t kHardDriveNodeSize = 42;

// Errors name the file; the caller adds the device.
std::unique_ptr<VolumeSource> memorySource(const DeviceDescription& device, const MachineDescription& machine) {
  auto source = std::make_unique<MemoryVolumeSource>(kMemoryFileTime);
  for (const FileDescription& file : device.files) {
    std::optional<std::u16string> path = fromUtf8(file.path);
    if (!path) throw std::runtime_error("file path \"" + file.path + "\" is not UTF-8");
    std::vector<uint8_t> contents = file.content;
    // An image reference wins over literal content: the file's bytes are then built from the
    // machine's image description.
    if (file.image) contents = buildImageFile(machine.images.at(*file.image));
    try {
      source->addFile(*path, std::move(contents));
    } catch (const std::invalid_argument& error) {
      // std::invalid_argument is not a std::runtime_error, so without this translation it would
      // pass by the handler in installVolumes that adds the device name.
      throw std::runtime_error(error.what());
    }
  }
  return source;
}

}  // namespace

uint64_t volumeSizeFromDevicePath(std::span<const uint8_t> devicePath, uint64_t fallback) {
  std::optional<std::vector<DevicePathNode>> nodes = devicePathNodes(devicePath);
  if (!nodes) return fallback;
  // Searching from the end makes the last usable hard-drive node decide when a path has several.
  for (auto node = nodes->rbegin(); node != nodes->rend(); ++node) {
    if (node->type == MEDIA_DEVICE_PATH && node->subType == MEDIA_HARDDRIVE_DP &&
        node->bytes.size() >= kHardDriveNodeSize) {
      const uint64_t blocks = readLe64(node->bytes.data() + kPartitionSizeOffset);
      // The division keeps the multiplication from overflowing; a node with too large a count is
      // skipped and the search goes on. 204,800 blocks give 104,857,600 bytes.
      if (blocks <= UINT64_MAX / VolumeBlockIo::kBlockSize) return blocks * VolumeBlockIo::kBlockSize;
    }
  }
  return fallback;
}

void installVolumes(Firmware& firmware, Machine& machine) {
  auto countCall = [] { Firmware::enter(); };
  const MachineDescription& description = machine.description();

  for (const DeviceDescription& device : description.devices) {
    // The handle is given this raw pointer, so the bytes need an owner that outlives the loop.
    void* devicePath = firmware.keep(std::make_unique<DevicePathBytes>(device.devicePath)).data();
    EFI_HANDLE handle = nullptr;
    EFI_STATUS status;
    if (device.kind == DeviceDescription::Kind::LoadFile) {
      LoadFileDevice& loadFile =
          firmware.keep(std::make_unique<LoadFileDevice>(buildImageFile(description.images.at(device.image))));
      loadFile.setCallObserver(countCall);
      const HandleDatabase::ProtocolInterfacePair protocols[] = {
          {&gEfiDevicePathProtocolGuid, devicePath},
          {&gEfiLoadFileProtocolGuid, loadFile.protocol()},
      };
      status = firmware.handles().installMultiple(&handle, protocols);
    } else {
      std::unique_ptr<VolumeSource> source;
      try {
        // Kinds other than LoadFile and FolderVolume are treated as memory volumes.
        source = device.kind == DeviceDescription::Kind::FolderVolume
                     ? std::make_unique<FolderVolumeSource>(device.folder)
                     : memorySource(device, description);
      } catch (const std::runtime_error& error) {
        throw std::runtime_error("device \"" + device.name + "\": " + error.what());
      }
      // Must run before the source is moved into the FileVolume below. The total of the file sizes
      // serves only when the device path yields no partition size.
      const uint64_t size = volumeSizeFromDevicePath(device.devicePath, source->totalBytes());
      // A label that is not valid UTF-8 becomes an empty one instead of an error.
      FileVolume& volume =
          firmware.keep(std::make_unique<FileVolume>(std::move(source), fromUtf8(device.label).value_or(u""), size));
      VolumeBlockIo& blockIo = firmware.keep(std::make_unique<VolumeBlockIo>(device.removable, size));
      volume.setCallObserver(countCall);
      blockIo.setCallObserver(countCall);
      const HandleDatabase::ProtocolInterfacePair protocols[] = {
          {&gEfiDevicePathProtocolGuid, devicePath},
          {&gEfiSimpleFileSystemProtocolGuid, volume.protocol()},
          {&gEfiBlockIoProtocolGuid, blockIo.protocol()},
      };
      status = firmware.handles().installMultiple(&handle, protocols);
    }
    // One failed device ends the whole installation; the devices after it and the initrd device
    // are not installed.
    if (EFI_ERROR(status)) {
      throw std::runtime_error("device \"" + device.name +
                               "\": cannot install its handle (another device has "
                               "the same device path?)");
    }
  }
  installInitrdDevice(firmware, description);
}

}  // namespace qx::host
