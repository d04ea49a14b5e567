#include "host/core/Crc32.h"

#include <libdeflate.h>

namespace qx::host {

// libdeflate's CRC-32 is this checksum, folded with carry-less multiplies
// where the processor has them: a GPT's 16 KiB entry array in some 5,000
// instructions rather than 64,000 a table at a time.
uint32_t crc32Update(uint32_t crc, const void* data, size_t size) { return libdeflate_crc32(crc, data, size); }

uint32_t crc32(const void* data, size_t size) { return crc32Update(0, data, size); }

}  // namespace qx::host
