// A disk whose first blocks are fuzzer bytes (the rest reads as zeros, the
// last block repeats the first ones so that a backup GPT header is reachable):
// the partition reader returns a status and partitions that lie on the disk.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/partition/PartitionTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // Byte 0 picks the block size; byte 1, which is also the disk's first byte
  // (boot code on a real disk), adds blocks beyond 64.
  const uint32_t blockSize = (data[0] & 1) != 0 ? 4096 : 512;
  const uint64_t blocks = 64 + (size > 1 ? data[1] : 0);
  std::vector<uint8_t> disk(blocks * blockSize, 0);
  const size_t head = std::min(disk.size(), size - 1);
  std::memcpy(disk.data(), data + 1, head);
  // The tail block gets the bytes of the second block, where a GPT header lives.
  if (size - 1 > blockSize) {
    std::memcpy(disk.data() + disk.size() - blockSize, data + 1 + blockSize,
                std::min<size_t>(blockSize, size - 1 - blockSize));
  }
  const qx::host::DiskGeometry geometry{blockSize, blocks - 1};
  const qx::host::ReadBytes read = [&disk](uint64_t offset, std::span<uint8_t> buffer) -> EFI_STATUS {
    if (offset > disk.size() || buffer.size() > disk.size() - offset) std::abort();  // the reader left the disk
    std::memcpy(buffer.data(), disk.data() + offset, buffer.size());
    return EFI_SUCCESS;
  };
  qx::host::PartitionTable table;
  if (qx::host::readPartitionTable(geometry, read, table) == EFI_SUCCESS) {
    for (const auto& partition : table.partitions) {
      if (partition.sizeLba == 0 || partition.startLba + partition.sizeLba > blocks) std::abort();
    }
  }
  return 0;
}
