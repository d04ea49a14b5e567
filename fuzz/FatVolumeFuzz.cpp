// A FAT volume of fuzzer bytes: mounting, listing every directory (a few
// levels deep), reading every file and the label give statuses, never a read
// outside the volume or an endless walk.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "host/fat/FatVolume.h"

namespace {

void walk(qx::host::FatVolume& volume, const qx::host::FatEntry& directory, int depth) {
  std::vector<qx::host::FatEntry> entries;
  if (depth > 4 || EFI_ERROR(volume.readDirectory(directory, entries))) return;
  for (const auto& entry : entries) {
    if (entry.name == u"." || entry.name == u"..") continue;
    if (entry.isDirectory()) {
      walk(volume, entry, depth + 1);
    } else {
      std::vector<uint8_t> buffer(std::min<uint32_t>(entry.size, 1u << 16));
      size_t done = 0;
      volume.readFile(entry, 0, buffer, done);
      if (done > buffer.size()) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The volume is larger than any input, so FAT12, FAT16 and FAT32 layouts all
  // fit; the bytes past the input read as zeros.
  constexpr uint64_t kVolumeBytes = uint64_t{64} << 20;
  const qx::host::ReadBytes read = [data, size](uint64_t offset, std::span<uint8_t> buffer) -> EFI_STATUS {
    if (offset > kVolumeBytes || buffer.size() > kVolumeBytes - offset) std::abort();  // the reader left the volume
    std::fill(buffer.begin(), buffer.end(), uint8_t{0});
    if (offset < size) std::memcpy(buffer.data(), data + offset, std::min<uint64_t>(buffer.size(), size - offset));
    return EFI_SUCCESS;
  };
  std::unique_ptr<qx::host::FatVolume> volume;
  if (qx::host::FatVolume::mount(read, kVolumeBytes, volume) != EFI_SUCCESS) return 0;
  volume->label();
  qx::host::FatEntry found;
  volume->resolve(volume->root(), u"\\EFI\\BOOT\\BOOTX64.EFI", found);
  walk(*volume, volume->root(), 0);
  return 0;
}
