#pragma once
// Little-endian reads and writes of outside bytes, without casting pointers
// into buffers. Callers check bounds first.

#include <cstdint>
#include <cstring>

#include <uefi/Base.h>

namespace qx::host {

inline uint16_t readLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline uint32_t readLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

inline uint64_t readLe64(const uint8_t* p) {
  return static_cast<uint64_t>(readLe32(p)) | (static_cast<uint64_t>(readLe32(p + 4)) << 32);
}

inline void writeLe16(uint8_t* p, uint16_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}

inline void writeLe32(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline void writeLe64(uint8_t* p, uint64_t value) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

// A GUID as UEFI stores it: Data1, Data2 and Data3 little-endian, then the
// eight bytes of Data4.
inline EFI_GUID readLeGuid(const uint8_t* p) {
  EFI_GUID guid{};
  guid.Data1 = readLe32(p);
  guid.Data2 = readLe16(p + 4);
  guid.Data3 = readLe16(p + 6);
  std::memcpy(guid.Data4, p + 8, sizeof guid.Data4);
  return guid;
}

inline void writeLeGuid(uint8_t* p, const EFI_GUID& guid) {
  writeLe32(p, guid.Data1);
  writeLe16(p + 4, guid.Data2);
  writeLe16(p + 6, guid.Data3);
  std::memcpy(p + 8, guid.Data4, sizeof guid.Data4);
}

}  // namespace qx::host
