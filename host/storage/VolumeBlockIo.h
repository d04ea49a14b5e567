#pragma once
// EFI_BLOCK_IO_PROTOCOL of a volume that has files but no sectors (a folder
// of the host, files in memory): it reports the medium — present, read-only,
// a partition, removable or not, its size in 512-byte blocks — so that code
// looking for block devices finds the volume, but it has no raw blocks to
// read: ReadBlocks answers EFI_UNSUPPORTED after the usual checks.

#include <functional>

#include <uefi/Protocol/BlockIo.h>

namespace qx::host {

class VolumeBlockIo {
 public:
  static constexpr UINT32 kBlockSize = 512;

  VolumeBlockIo(bool removable, uint64_t sizeBytes);
  VolumeBlockIo(const VolumeBlockIo&) = delete;
  VolumeBlockIo& operator=(const VolumeBlockIo&) = delete;

  EFI_BLOCK_IO_PROTOCOL* protocol() { return &interface_.protocol; }
  void setCallObserver(std::function<void()> observer) { callObserver_ = std::move(observer); }

  // ReadBlocks: EFI_MEDIA_CHANGED for another media id, EFI_BAD_BUFFER_SIZE
  // for a size that is no whole number of blocks, EFI_INVALID_PARAMETER for
  // NULL or blocks past the end; otherwise EFI_UNSUPPORTED.
  EFI_STATUS readBlocks(UINT32 mediaId, EFI_LBA lba, UINTN size, VOID* buffer) const;
  // WriteBlocks: EFI_WRITE_PROTECTED.

  static VolumeBlockIo* of(EFI_BLOCK_IO_PROTOCOL* protocol);
  void enter() const {
    if (callObserver_) callObserver_();
  }

 private:
  struct Interface {
    EFI_BLOCK_IO_PROTOCOL protocol;
    VolumeBlockIo* owner;
  };

  Interface interface_{};
  EFI_BLOCK_IO_MEDIA media_{};
  std::function<void()> callObserver_;
};

}  // namespace qx::host
