#pragma once
// A disk of 512-byte blocks held in memory for the boot-policy tests; unset
// blocks read as zeros.

#include <algorithm>
#include <cstring>
#include <map>

#include <uefi/Protocol/BlockIo.h>
#include <uefi/Uefi.h>

#include "tests/support/DevicePathBytes.h"

namespace qx::test {

struct MemoryDisk {
  EFI_BLOCK_IO_PROTOCOL protocol{};  // first: ReadBlocks finds the disk from This
  EFI_BLOCK_IO_MEDIA media{};
  std::map<EFI_LBA, Bytes> blocks;

  explicit MemoryDisk(bool removable) {
    media.MediaId = 1;
    media.RemovableMedia = removable;
    media.MediaPresent = TRUE;
    media.BlockSize = 512;
    media.LastBlock = 0xFFFF;
    protocol.Media = &media;
    protocol.ReadBlocks = &MemoryDisk::read;
  }
  static EFI_STATUS EFIAPI read(EFI_BLOCK_IO_PROTOCOL* self, UINT32, EFI_LBA lba, UINTN size, VOID* buffer) {
    auto* disk = reinterpret_cast<MemoryDisk*>(self);
    if (lba > disk->media.LastBlock) return EFI_DEVICE_ERROR;
    std::memset(buffer, 0, size);
    auto found = disk->blocks.find(lba);
    if (found != disk->blocks.end()) std::memcpy(buffer, found->second.data(), std::min(size, found->second.size()));
    return EFI_SUCCESS;
  }
};

}  // namespace qx::test
