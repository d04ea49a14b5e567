/*
 * Serves Block I/O and Disk I/O for a whole drive or a partition with one class. The protocol
 * lambdas find their object through the owner pointer; readBlocks applies the block rules and then
 * uses readDisk, which checks the byte range. A partition's readDisk shifts the offset and calls
 * its disk's readDisk, and a whole drive reads from contents_. Partitions keep a plain pointer to
 * their disk, so the disk must outlive them.
 */
#include "host/devices/storage/BlockDevice.h"

#include "host/core/Firmware.h"
#include "host/images/ImageService.h"

namespace qx::host {
namespace {

// A read through the protocols is a service call, and for a native image
// running a read of the disk it is made on ("disks" in its report).
EFI_STATUS reported(const char* service, BlockDevice& device, UINTN size, EFI_STATUS status) {
  // The status is an argument, so the read is already done by now. Without a running firmware
  // there is nothing to report to, and failed reads are not counted.
  if (Firmware::running() == nullptr) return status;
  Firmware& firmware = Firmware::enter(service);
  if (!EFI_ERROR(status)) firmware.images().countDiskRead(device.blockIo(), size);
  return status;
}

// Its address also identifies the interfaces made here, because of() compares against it. It must
// stay the Reset of every one of them.
EFI_STATUS EFIAPI resetThunk(EFI_BLOCK_IO_PROTOCOL*, BOOLEAN) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI flushThunk(EFI_BLOCK_IO_PROTOCOL*) { return EFI_SUCCESS; }

}  // namespace

BlockDevice::BlockDevice(std::shared_ptr<DiskMedia> media, Options options) : contents_(std::move(media)) {
  media_.MediaId = 1;
  media_.RemovableMedia = options.removable;
  media_.ReadOnly = TRUE;  // images are never written
  media_.BlockSize = options.blockSize;
  media_.IoAlign = 0;
  media_.LogicalBlocksPerPhysicalBlock = 1;
  // Divides by the block size, so media_.BlockSize must already be set and must not be zero.
  describeContents();
  initInterfaces();
}

BlockDevice::BlockDevice(BlockDevice& disk, uint64_t firstLba, uint64_t blocks)
    : disk_(&disk), diskMediaId_(disk.media_.MediaId), firstLba_(firstLba) {
  // Copies the disk's MediaId, block size and flags as they are now. Later changes to the disk do
  // not reach this copy, which is why checkMedia also asks the disk itself.
  media_ = disk.media_;
  media_.LogicalPartition = TRUE;
  // Guards against wrapping: 100 blocks give LastBlock 99, but 0 - 1 would give the largest 64-bit
  // number. An empty partition is told apart by MediaPresent being false.
  media_.LastBlock = blocks == 0 ? 0 : blocks - 1;
  media_.MediaPresent = blocks != 0 && disk.present();
  initInterfaces();
}

void BlockDevice::initInterfaces() {
  blockIo_.owner = this;
  blockIo_.protocol.Revision = EFI_BLOCK_IO_PROTOCOL_REVISION3;
  blockIo_.protocol.Media = &media_;
  blockIo_.protocol.Reset = resetThunk;
  blockIo_.protocol.ReadBlocks = [](EFI_BLOCK_IO_PROTOCOL* self, UINT32 mediaId, EFI_LBA lba, UINTN size, VOID* buffer)
                                     EFIAPI -> EFI_STATUS {
    BlockDevice& device = *reinterpret_cast<BlockIoInterface*>(self)->owner;
    return reported("BlockIo.ReadBlocks", device, size, device.readBlocks(mediaId, lba, size, buffer));
  };
  blockIo_.protocol.WriteBlocks = [](EFI_BLOCK_IO_PROTOCOL* self, UINT32 mediaId, EFI_LBA, UINTN, VOID* buffer)
                                      EFIAPI -> EFI_STATUS {
    if (buffer == nullptr) return EFI_INVALID_PARAMETER;
    // The state of the media is reported ahead of write protection, so a caller with an old
    // MediaId learns of the change from a write too.
    EFI_STATUS status = reinterpret_cast<BlockIoInterface*>(self)->owner->checkMedia(mediaId);
    return EFI_ERROR(status) ? status : EFI_WRITE_PROTECTED;
  };
  blockIo_.protocol.FlushBlocks = flushThunk;
  diskIo_.owner = this;
  diskIo_.protocol.Revision = EFI_DISK_IO_PROTOCOL_REVISION;
  diskIo_.protocol.ReadDisk = [](EFI_DISK_IO_PROTOCOL* self, UINT32 mediaId, UINT64 offset, UINTN size, VOID* buffer)
                                  EFIAPI -> EFI_STATUS {
    BlockDevice& device = *reinterpret_cast<DiskIoInterface*>(self)->owner;
    return reported("DiskIo.ReadDisk", device, size, device.readDisk(mediaId, offset, size, buffer));
  };
  diskIo_.protocol.WriteDisk = [](EFI_DISK_IO_PROTOCOL* self, UINT32 mediaId, UINT64, UINTN, VOID*)
                                   EFIAPI -> EFI_STATUS {
    EFI_STATUS status = reinterpret_cast<DiskIoInterface*>(self)->owner->checkMedia(mediaId);
    return EFI_ERROR(status) ? status : EFI_WRITE_PROTECTED;
  };
}

void BlockDevice::describeContents() {
  media_.MediaPresent = contents_ != nullptr && contents_->bytes() >= media_.BlockSize;
  // Counts whole blocks only: 1300 bytes at 512 are 2 blocks, so LastBlock is 1 and the last 276
  // bytes cannot be reached. Being present implies at least one block, so the subtraction cannot
  // wrap.
  media_.LastBlock = present() ? contents_->bytes() / media_.BlockSize - 1 : 0;
}

void BlockDevice::changeMedia(std::shared_ptr<DiskMedia> media) {
  contents_ = std::move(media);
  // Counts up even when the media is taken out, so partitions made on the old media notice. media_
  // is changed in place because the protocol's Media pointer refers to it.
  ++media_.MediaId;
  describeContents();
}

EFI_STATUS BlockDevice::checkMedia(UINT32 mediaId) const {
  // A partition first compares its disk with the media it was made on. If it was made at MediaId 1
  // and the disk is now at 2, it answers EFI_MEDIA_CHANGED even to a caller passing 1, or
  // EFI_NO_MEDIA if the drive is empty.
  if (disk_ != nullptr && (disk_->media_.MediaId != diskMediaId_ || !disk_->present())) {
    return disk_->present() ? EFI_MEDIA_CHANGED : EFI_NO_MEDIA;
  }
  if (!present()) return EFI_NO_MEDIA;
  if (mediaId != media_.MediaId) return EFI_MEDIA_CHANGED;
  return EFI_SUCCESS;
}

EFI_STATUS BlockDevice::readDisk(UINT32 mediaId, UINT64 offset, UINTN size, VOID* buffer) {
  if (buffer == nullptr) return EFI_INVALID_PARAMETER;
  EFI_STATUS status = checkMedia(mediaId);
  if (EFI_ERROR(status)) return status;
  const uint64_t total = (media_.LastBlock + 1) * media_.BlockSize;
  // Written as a subtraction because offset + size could wrap. With a total of 51200, offset 51000
  // leaves 200 bytes, so a size of 300 is refused.
  if (offset > total || size > total - offset) return EFI_INVALID_PARAMETER;
  if (size == 0) return EFI_SUCCESS;
  const std::span<uint8_t> bytes(static_cast<uint8_t*>(buffer), size);
  if (disk_ != nullptr) {
    // For a partition starting at LBA 2048 with 512-byte blocks, offset 100 becomes 1048676 on the
    // disk. checkMedia has just confirmed the disk's MediaId, so passing the current one is right.
    return disk_->readDisk(disk_->media_.MediaId, firstLba_ * media_.BlockSize + offset, size, buffer);
  }
  return contents_->read(offset, bytes);
}

EFI_STATUS BlockDevice::readBlocks(UINT32 mediaId, EFI_LBA lba, UINTN size, VOID* buffer) {
  if (buffer == nullptr) return EFI_INVALID_PARAMETER;
  EFI_STATUS status = checkMedia(mediaId);
  if (EFI_ERROR(status)) return status;
  if (size % media_.BlockSize != 0) return EFI_BAD_BUFFER_SIZE;
  const uint64_t blocks = size / media_.BlockSize;
  // The first test keeps the subtraction from wrapping. With LastBlock 99 and lba 98, two blocks
  // are left.
  if (lba > media_.LastBlock || blocks > media_.LastBlock - lba + 1) return EFI_INVALID_PARAMETER;
  return readDisk(mediaId, lba * media_.BlockSize, size, buffer);
}

BlockDevice* BlockDevice::of(EFI_BLOCK_IO_PROTOCOL* protocol) {
  // Must precede the cast: an interface made elsewhere has no owner pointer behind it.
  if (protocol == nullptr || protocol->Reset != resetThunk) return nullptr;
  return reinterpret_cast<BlockIoInterface*>(protocol)->owner;
}

ReadBytes BlockDevice::reader() {
  return [this](uint64_t offset, std::span<uint8_t> buffer) -> EFI_STATUS {
    // The MediaId is looked up at each read, so a drive's reader follows a media change instead of
    // failing. The lambda holds this, so it must not outlive the device.
    return readDisk(media_.MediaId, offset, buffer.size(), buffer.data());
  };
}

}  // namespace qx::host
