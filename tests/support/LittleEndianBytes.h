#pragma once
// Byte strings for tests, with little-endian numbers appended the way stored
// variables, device paths and load options hold them.

#include <cstdint>
#include <string_view>
#include <vector>

namespace qx::test {

using Bytes = std::vector<uint8_t>;

inline void appendLe16(Bytes& bytes, uint16_t value) {
  bytes.push_back(static_cast<uint8_t>(value));
  bytes.push_back(static_cast<uint8_t>(value >> 8));
}

inline void appendLe32(Bytes& bytes, uint32_t value) {
  for (int i = 0; i < 4; i++) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The UCS-2 characters of `text` followed by a NUL.
inline void appendUcs2(Bytes& bytes, std::u16string_view text) {
  for (char16_t c : text) appendLe16(bytes, c);
  appendLe16(bytes, 0);
}

}  // namespace qx::test
