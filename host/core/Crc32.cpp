#include "host/core/Crc32.h"

#include <array>

namespace qx::host {
namespace {

constexpr std::array<uint32_t, 256> makeTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t index = 0; index < 256; ++index) {
    uint32_t value = index;
    for (int bit = 0; bit < 8; ++bit) value = (value & 1) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
    table[index] = value;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kTable = makeTable();

}  // namespace

uint32_t crc32Update(uint32_t crc, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint32_t value = ~crc;
  for (size_t index = 0; index < size; ++index) value = kTable[(value ^ bytes[index]) & 0xFF] ^ (value >> 8);
  return ~value;
}

uint32_t crc32(const void* data, size_t size) { return crc32Update(0, data, size); }

}  // namespace qx::host
