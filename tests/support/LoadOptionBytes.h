#pragma once
// Stored load options (Boot####/Driver#### data) written out byte by byte,
// with or without this system's 8-byte trailer, so tests can hand the driver
// exactly what another component, or a damaged store, would hold.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/DevicePathBytes.h"

namespace qx::test {

inline constexpr uint32_t kTrailerTag = 0x51585349;

// "Boot0001" for 1: the name of the variable holding boot option `number`.
inline std::u16string bootOptionName(uint16_t number) {
  static const char16_t kDigits[] = u"0123456789ABCDEF";
  std::u16string name = u"Boot";
  for (int shift = 12; shift >= 0; shift -= 4) name += kDigits[(number >> shift) & 0xF];
  return name;
}

// Attributes, FilePathListLength (the path's size unless given), description
// with its NUL, the path, the optional data and, when groupFlags is given,
// the trailer.
inline Bytes loadOptionBytes(uint32_t attributes, std::u16string_view description, const Bytes& filePath,
                             const Bytes& optionalData = {}, std::optional<uint32_t> groupFlags = std::nullopt,
                             std::optional<uint16_t> filePathListLength = std::nullopt) {
  Bytes bytes;
  appendLe32(bytes, attributes);
  appendLe16(bytes, filePathListLength.value_or(static_cast<uint16_t>(filePath.size())));
  appendUcs2(bytes, description);
  bytes.insert(bytes.end(), filePath.begin(), filePath.end());
  bytes.insert(bytes.end(), optionalData.begin(), optionalData.end());
  if (groupFlags) {
    appendLe32(bytes, *groupFlags);
    appendLe32(bytes, kTrailerTag);
  }
  return bytes;
}

// A plain hard-disk-like boot path used where the path itself does not matter.
inline Bytes diskPath(uint8_t device = 0x17) {
  return join({pciNode(0, device), sataNode(0, 0xFFFF), fileNode(u"\\EFI\\BOOT\\BOOTX64.EFI"), endOfPath()});
}

}  // namespace qx::test
