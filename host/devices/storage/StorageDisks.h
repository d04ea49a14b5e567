#pragma once
// The drives of the device tree (SATA, IDE, SCSI disks, NVMe namespaces),
// built when the machine powers on from their description entries: what is
// in them (an image file, a blank disk, nothing), their Block I/O and their
// disk information. Their handles appear when their controller's driver starts.

#include <filesystem>
#include <map>
#include <memory>

#include "host/devices/DeviceNode.h"
#include "host/devices/storage/BlockDevice.h"
#include "host/devices/storage/DiskInfo.h"

namespace qx::host {

struct StorageDisk {
  std::unique_ptr<BlockDevice> block;
  std::unique_ptr<DiskInfo> info;
};

class StorageDisks {
 public:
  // The device types that are drives.
  static bool isDiskType(const std::string& type);

  // Builds the drive of a node: "image" (a file, relative to baseDirectory),
  // else "size_mb" of blank disk; "media": "absent" leaves the drive empty.
  // Throws DescriptionError for an image that cannot be opened.
  StorageDisk& add(const DeviceNode& node, const std::filesystem::path& baseDirectory);
  StorageDisk* find(const DeviceNode* node);

 private:
  std::map<const DeviceNode*, StorageDisk> disks_;
};

}  // namespace qx::host
