// A FAT volume of fuzzer bytes: mounting, listing every directory (a few
// levels deep), reading every file and the label give statuses, never a read
// outside the volume or an endless walk.
#include <cstdint>
#include <cstdlib>
#include <algorithm>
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
  // Small volumes keep the walks short; the bytes past the input read as zeros.
  std::vector<uint8_t> bytes(std::max<size_t>(size, 64 * 1024), 0);
  if (size != 0) std::memcpy(bytes.data(), data, size);
  const qx::host::ReadBytes read = [&bytes](uint64_t offset, std::span<uint8_t> buffer) -> EFI_STATUS {
    if (offset > bytes.size() || buffer.size() > bytes.size() - offset) std::abort();  // the reader left the volume
    std::memcpy(buffer.data(), bytes.data() + offset, buffer.size());
    return EFI_SUCCESS;
  };
  std::unique_ptr<qx::host::FatVolume> volume;
  if (qx::host::FatVolume::mount(read, bytes.size(), volume) != EFI_SUCCESS) return 0;
  volume->label();
  qx::host::FatEntry found;
  volume->resolve(volume->root(), u"\\EFI\\BOOT\\BOOTX64.EFI", found);
  walk(*volume, volume->root(), 0);
  return 0;
}
