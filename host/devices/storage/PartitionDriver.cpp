/*
 * Turns the partition table of a whole disk into child handles, one for each partition that can be
 * installed. start claims the disk's Disk I/O, reads the table and gives each child a device path
 * and a block device limited to its range. The children are kept by disk handle in children_, from
 * which stop removes them. stop has two forms: with a list it removes those children, and with an
 * empty list it releases the disk.
 */
#include "host/devices/storage/PartitionDriver.h"

#include "host/core/HandleDatabase.h"
#include "host/devices/ChildHandle.h"
#include "host/devices/DriverModel.h"
#include "host/partition/HardDriveNode.h"
#include "host/partition/PartitionTable.h"

namespace qx::host {
namespace {

// With mbrType 2, a GPT entry, the type GUID decides; otherwise the MBR type byte 0xEF does.
bool isSystemPartition(const Partition& partition) {
  if (partition.mbrType == 2) return partition.typeGuid == kEfiSystemPartitionMarkerGuid;
  return partition.osType == 0xEF;
}

}  // namespace

BlockDevice* PartitionDriver::diskOn(EFI_HANDLE controller) {
  auto* blockIo = static_cast<EFI_BLOCK_IO_PROTOCOL*>(handles().find(controller, gEfiBlockIoProtocolGuid));
  BlockDevice* disk = BlockDevice::of(blockIo);
  // Refusing logical partitions keeps the driver off the handles it makes itself, which also carry
  // Block I/O, Disk I/O and a device path.
  if (disk == nullptr || disk->media().LogicalPartition || !handles().hasProtocol(controller, gEfiDiskIoProtocolGuid) ||
      !handles().hasProtocol(controller, gEfiDevicePathProtocolGuid)) {
    return nullptr;
  }
  return disk;
}

EFI_STATUS PartitionDriver::supported(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL*) {
  if (diskOn(controller) == nullptr) return EFI_UNSUPPORTED;
  return probeByDriver(controller, gEfiDiskIoProtocolGuid);
}

EFI_STATUS PartitionDriver::start(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL*) {
  BlockDevice* disk = diskOn(controller);
  if (disk == nullptr) return EFI_UNSUPPORTED;
  EFI_STATUS status = openByDriver(controller, gEfiDiskIoProtocolGuid);
  if (EFI_ERROR(status)) return status;
  // Failures after the claim go through release, which leaves the disk free for another driver.
  auto release = [&](EFI_STATUS failure) {
    closeByDriver(controller, gEfiDiskIoProtocolGuid);
    return failure;
  };
  if (!disk->media().MediaPresent) return release(EFI_NO_MEDIA);

  PartitionTable table;
  status = readPartitionTable(disk->geometry(), disk->reader(), table);
  if (EFI_ERROR(status)) return release(status);
  // A valid table with no entries fails as well; otherwise the driver would hold Disk I/O on a
  // disk without making a child.
  if (table.partitions.empty()) return release(EFI_NOT_FOUND);

  auto diskPath =
      copyDevicePath(static_cast<EFI_DEVICE_PATH_PROTOCOL*>(handles().find(controller, gEfiDevicePathProtocolGuid)),
                     HandleDatabase::kMaxDevicePathBytes);
  if (!diskPath) return release(EFI_DEVICE_ERROR);
  // The entry is created only after the last failure return, so a failed start adds nothing to the
  // map.
  auto& made = children_[controller];
  for (const Partition& partition : table.partitions) {
    // The Child sits behind a unique_ptr, so the interfaces installed below keep their addresses
    // when the vector grows.
    auto child = std::make_unique<Child>();
    child->path = childDevicePath(*diskPath, makeHardDriveNode(partition));
    child->block = std::make_unique<BlockDevice>(*disk, partition.startLba, partition.sizeLba);
    std::vector<HandleDatabase::ProtocolInterfacePair> protocols{
        {&gEfiBlockIoProtocolGuid, child->block->blockIo()},
        {&gEfiDiskIoProtocolGuid, child->block->diskIo()},
    };
    if (isSystemPartition(partition)) protocols.push_back({&kEfiSystemPartitionMarkerGuid, nullptr});
    // A partition whose installation fails is left out and its Child is freed at the end of this
    // pass; the remaining partitions are still tried.
    if (!EFI_ERROR(installChildHandle(handles(), &child->handle, child->path, protocols, controller,
                                      gEfiDiskIoProtocolGuid, handle()))) {
      made.push_back(std::move(child));
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS PartitionDriver::stop(EFI_HANDLE controller, std::span<const EFI_HANDLE> children) {
  auto& made = children_[controller];
  // The UEFI driver model stops the children first, then calls again with none to let go of the
  // controller itself.
  if (children.empty()) {
    return closeByDriver(controller, gEfiDiskIoProtocolGuid);
  }
  EFI_STATUS result = EFI_SUCCESS;
  for (EFI_HANDLE child : children) {
    for (auto it = made.begin(); it != made.end(); ++it) {
      if ((*it)->handle != child) continue;
      if (EFI_ERROR(removeChildHandle(handles(), child, controller, gEfiDiskIoProtocolGuid, handle()))) {
        // The child stays in the list, and the loop goes on with the other handles before the
        // error is returned.
        result = EFI_DEVICE_ERROR;
      } else {
        // The interfaces are gone from the database; keep the memory for the
        // power-on in case a caller still holds a pointer.
        model().keep(std::move(*it));
        made.erase(it);
      }
      // erase has invalidated the iterator, so the search must end here.
      break;
    }
  }
  return result;
}

std::string PartitionDriver::refusalReason(EFI_STATUS startStatus) const {
  switch (startStatus) {
    case EFI_NOT_FOUND:
      return "no usable partition table: no boot signature, both GPT headers damaged, MBR partitions that overlap "
             "or run past the disk, or a table without a partition";
    case EFI_INVALID_PARAMETER: return "a block size below 512 bytes or not a power of two";
    case EFI_DEVICE_ERROR: return "the disk could not be read";
    default: return {};
  }
}

}  // namespace qx::host
