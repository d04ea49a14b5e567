#pragma once
// What the partition and FAT readers need of a disk: its geometry and a way
// to read bytes of it. The readers treat every byte they get as outside data.

#include <cstdint>
#include <functional>
#include <span>

#include <uefi/Base.h>

namespace qx::host {

struct DiskGeometry {
  uint32_t blockSize = 512;
  uint64_t lastBlock = 0;  // the LBA of the last block, as EFI_BLOCK_IO_MEDIA has it

  uint64_t totalBytes() const { return (lastBlock + 1) * blockSize; }
};

// Reads buffer.size() bytes at a byte offset; EFI_SUCCESS or the device's
// error (EFI_DEVICE_ERROR, EFI_NO_MEDIA, ...). Callers stay within the disk.
using ReadBytes = std::function<EFI_STATUS(uint64_t offset, std::span<uint8_t> buffer)>;

}  // namespace qx::host
