/*
 * Builds the block device and the disk information of each described drive and keeps them by the
 * address of its DeviceNode. Controller drivers later look them up with find, so add has to run
 * before a driver starts for the drive to get a handle.
 */
#include "host/devices/storage/StorageDisks.h"

#include "host/machine/DescriptionNode.h"

namespace qx::host {

bool StorageDisks::isDiskType(const std::string& type) {
  return type == "sata-disk" || type == "ide-disk" || type == "scsi-disk" || type == "nvme-namespace";
}

StorageDisk& StorageDisks::add(const DeviceNode& node, const std::filesystem::path& baseDirectory) {
  std::shared_ptr<DiskMedia> media = describedMedia(node, baseDirectory);
  const bool removable = node.flag("removable", false);
  BlockDevice::Options options;
  options.blockSize = static_cast<uint32_t>(node.number("block_size", 512));
  // A power of two shares no bit with the number below it: 4096 & 4095 is 0, while 520 & 519 is
  // 512 and is refused. The check precedes the map insertion, so a refused entry leaves no empty
  // drive behind.
  if (options.blockSize < 512 || (options.blockSize & (options.blockSize - 1)) != 0) {
    throw DescriptionError(node.where + ".block_size", "a block size is a power of two from 512");
  }
  options.removable = removable;

  // Map elements do not move when others are added, so the returned reference and the pointers
  // from find stay valid. Adding the same node again replaces its objects.
  StorageDisk& disk = disks_[&node];
  disk.block = std::make_unique<BlockDevice>(std::move(media), options);
  const std::string model = node.text("model", "QX Virtual Disk");
  const std::string serial = node.text("serial", "QX0000000001");
  const std::string firmware = node.text("firmware", "1.0");
  const auto identify = ataIdentifyData(model, serial, firmware, removable);
  const auto inquiry =
      scsiInquiryData(node.text("vendor", "QX"), node.text("product", model), node.text("revision_text", "1.0"),
                      removable, node.flag("cdrom", false) ? 0x05 : 0x00);
  // The default serves "sata-disk".
  DiskInfo::Bus bus = DiskInfo::Bus::Ahci;
  if (node.type == "ide-disk") bus = DiskInfo::Bus::Ide;
  if (node.type == "scsi-disk") bus = DiskInfo::Bus::Scsi;
  if (node.type == "nvme-namespace") bus = DiskInfo::Bus::Nvme;
  disk.info = std::make_unique<DiskInfo>(bus, identify, inquiry, static_cast<uint32_t>(node.number("channel", 0)),
                                         static_cast<uint32_t>(node.number("drive", 0)));
  return disk;
}

// Gives nullptr for a node that was never added, which the caller must check.
StorageDisk* StorageDisks::find(const DeviceNode* node) {
  auto found = disks_.find(node);
  return found == disks_.end() ? nullptr : &found->second;
}

}  // namespace qx::host
