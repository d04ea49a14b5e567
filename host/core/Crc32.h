// CRC-32 as UEFI defines it for table headers and CalculateCrc32: the
// reflected IEEE 802.3 polynomial 0xEDB88320, initial value and final XOR
// 0xFFFFFFFF. GPT headers and partition arrays use the same checksum.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qx::host {

uint32_t crc32(const void* data, size_t size);

// Continues a checksum over further bytes: crc32(a+b) == crc32Update(crc32(a), b).
uint32_t crc32Update(uint32_t crc, const void* data, size_t size);

}  // namespace qx::host
