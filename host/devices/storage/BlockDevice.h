#pragma once
// Block I/O and Disk I/O of a drive or of one partition of it, with the
// media rules of the UEFI specification: no media, a media change (a new
// MediaId, and EFI_MEDIA_CHANGED for a caller holding the old one), removable
// media, read-only disks.

#include <cstdint>
#include <memory>

#include <uefi/Protocol/BlockIo.h>
#include <uefi/Protocol/DiskIo.h>

#include "host/devices/storage/DiskMedia.h"
#include "host/partition/DiskReader.h"

namespace qx::host {

class BlockDevice {
 public:
  struct Options {
    uint32_t blockSize = 512;
    bool removable = false;
  };

  // A whole drive; `media` nullptr is an empty drive.
  BlockDevice(std::shared_ptr<DiskMedia> media, Options options);
  // A partition of `disk`: blocks [firstLba, firstLba + blocks) of the media
  // the disk holds now. It reads EFI_MEDIA_CHANGED once that media goes.
  BlockDevice(BlockDevice& disk, uint64_t firstLba, uint64_t blocks);
  BlockDevice(const BlockDevice&) = delete;
  BlockDevice& operator=(const BlockDevice&) = delete;

  EFI_BLOCK_IO_PROTOCOL* blockIo() { return &blockIo_.protocol; }
  EFI_DISK_IO_PROTOCOL* diskIo() { return &diskIo_.protocol; }
  const EFI_BLOCK_IO_MEDIA& media() const { return media_; }

  // Puts other media in the drive (nullptr: takes it out); the MediaId changes.
  void changeMedia(std::shared_ptr<DiskMedia> media);

  // ReadBlocks: EFI_INVALID_PARAMETER for a NULL buffer or blocks past the
  // end, EFI_NO_MEDIA, EFI_MEDIA_CHANGED for another MediaId,
  // EFI_BAD_BUFFER_SIZE for a size that is no multiple of the block size,
  // EFI_DEVICE_ERROR when the media cannot be read.
  EFI_STATUS readBlocks(UINT32 mediaId, EFI_LBA lba, UINTN size, VOID* buffer);
  // ReadDisk: the same checks on a byte range.
  EFI_STATUS readDisk(UINT32 mediaId, UINT64 offset, UINTN size, VOID* buffer);

  // The device behind a Block I/O interface made here; nullptr for another one.
  static BlockDevice* of(EFI_BLOCK_IO_PROTOCOL* protocol);

  // For the partition and FAT readers: the geometry and reads with the
  // current MediaId.
  DiskGeometry geometry() const { return {media_.BlockSize, media_.LastBlock}; }
  ReadBytes reader();

 private:
  struct BlockIoInterface {
    EFI_BLOCK_IO_PROTOCOL protocol;
    BlockDevice* owner;
  };
  struct DiskIoInterface {
    EFI_DISK_IO_PROTOCOL protocol;
    BlockDevice* owner;
  };

  void initInterfaces();
  // A whole drive's MediaPresent and LastBlock from what it holds now.
  void describeContents();
  EFI_STATUS checkMedia(UINT32 mediaId) const;
  bool present() const { return media_.MediaPresent != FALSE; }

  BlockIoInterface blockIo_{};
  DiskIoInterface diskIo_{};
  EFI_BLOCK_IO_MEDIA media_{};
  std::shared_ptr<DiskMedia> contents_;  // whole drives
  BlockDevice* disk_ = nullptr;          // partitions
  UINT32 diskMediaId_ = 0;               // partitions: the disk's media they were made on
  uint64_t firstLba_ = 0;
};

}  // namespace qx::host
