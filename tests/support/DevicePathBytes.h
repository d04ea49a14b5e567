#pragma once
// Device paths written out byte by byte for tests: small enough to read in a
// table, and free to be malformed.

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include <uefi/DevicePath.h>

#include "tests/support/LittleEndianBytes.h"

namespace qx::test {

// A node whose Length field says `length`, whatever its bytes.
inline Bytes rawNode(uint8_t type, uint8_t subType, uint16_t length, Bytes payload = {}) {
  payload.insert(payload.begin(), {type, subType, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)});
  return payload;
}

// A node with the right Length for its payload.
inline Bytes node(uint8_t type, uint8_t subType, Bytes payload = {}) {
  const auto length = static_cast<uint16_t>(4 + payload.size());
  return rawNode(type, subType, length, std::move(payload));
}

inline Bytes endOfPath() { return {0x7F, 0xFF, 0x04, 0x00}; }
inline Bytes endOfInstance() { return {0x7F, 0x01, 0x04, 0x00}; }

inline Bytes pciNode(uint8_t function, uint8_t device) {
  return node(HARDWARE_DEVICE_PATH, HW_PCI_DP, {function, device});
}
inline Bytes usbNode(uint8_t port) { return node(MESSAGING_DEVICE_PATH, MSG_USB_DP, {port, 0}); }
inline Bytes sataNode(uint16_t hbaPort, uint16_t multiplierPort) {
  return node(MESSAGING_DEVICE_PATH, MSG_SATA_DP,
              {static_cast<uint8_t>(hbaPort), static_cast<uint8_t>(hbaPort >> 8), static_cast<uint8_t>(multiplierPort),
               static_cast<uint8_t>(multiplierPort >> 8), 0, 0});
}

// A file-path node for `name`, with its NUL.
inline Bytes fileNode(std::u16string_view name) {
  Bytes payload;
  appendUcs2(payload, name);
  return node(MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, payload);
}

// The parts one after another.
inline Bytes join(std::initializer_list<Bytes> parts) {
  Bytes bytes;
  for (const Bytes& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}

inline const EFI_DEVICE_PATH_PROTOCOL* asPath(const Bytes& bytes) {
  return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(bytes.data());
}
inline EFI_DEVICE_PATH_PROTOCOL* asPath(Bytes& bytes) {
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(bytes.data());
}
// The node that starts `offset` bytes into the buffer.
inline EFI_DEVICE_PATH_PROTOCOL* pathAt(Bytes& bytes, size_t offset) {
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(bytes.data() + offset);
}

// The bytes of a path the driver returned, `size` of them.
inline Bytes bytesOf(const EFI_DEVICE_PATH_PROTOCOL* path, size_t size) {
  const auto* begin = reinterpret_cast<const uint8_t*>(path);
  return Bytes(begin, begin + size);
}

}  // namespace qx::test
