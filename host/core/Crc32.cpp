#include "host/core/Crc32.h"

#include <limits>

#include <zlib.h>

namespace qx::host {

// zlib's CRC-32 is this checksum, computed a word at a time.
uint32_t crc32Update(uint32_t crc, const void* data, size_t size) {
  const auto* bytes = static_cast<const Bytef*>(data);
  uLong value = crc;
  while (size != 0) {
    const uInt chunk =
        size > std::numeric_limits<uInt>::max() ? std::numeric_limits<uInt>::max() : static_cast<uInt>(size);
    value = ::crc32(value, bytes, chunk);
    bytes += chunk;
    size -= chunk;
  }
  return static_cast<uint32_t>(value);
}

uint32_t crc32(const void* data, size_t size) { return crc32Update(0, data, size); }

}  // namespace qx::host
